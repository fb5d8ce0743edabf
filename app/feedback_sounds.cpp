#include "app/feedback_sounds.h"

#include "app/log_categories.h"
#include "assets/embedded_sounds.h"
#include "runtime/qt/event_sound_player.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

namespace brambell {
namespace {

// -- Everything below is UI-thread state.

std::function<void(FeedbackSound)>& hook() {
    static std::function<void(FeedbackSound)> h;
    return h;
}

// Owned by the application object, so that it goes away with the event loop's
// thread rather than at static destruction.
EventSoundPlayer*& instance() {
    static EventSoundPlayer* p = nullptr;
    return p;
}

// The thread that connects to the sound system ahead of the first sound; null
// before StartPreloadingFeedbackSounds and once it has been reaped.
QPointer<QThread>& preloadThread() {
    static QPointer<QThread> t;
    return t;
}

// The sound system's objects are made by whichever thread asks first; the UI
// thread never asks while the preload thread may be asking.
void WaitForPreloadThread() {
    QThread* thread = preloadThread().data();
    if (!thread)
        return;
    thread->wait();
    preloadThread() = nullptr;
    thread->deleteLater();
}

EventSoundPlayer* player() {
    if (!instance()) {
        WaitForPreloadThread();
        EnsureEmbeddedSounds();
        auto* p = new EventSoundPlayer(QCoreApplication::instance());
        p->preload(static_cast<int>(FeedbackSound::Tick), QUrl("qrc:/sounds/TickSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::Enter), QUrl("qrc:/sounds/EnterSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::Click), QUrl("qrc:/sounds/ClickSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::DownloadDone), QUrl("qrc:/sounds/DownloadDoneSound.wav"));
        if (!p->hasOutputDevice())
            qCInfo(LogSounds()) << "no sound output: the feedback sounds are skipped";
        instance() = p;
    }
    return instance();
}

} // namespace

void PreloadFeedbackSounds() {
    player();
}

FeedbackSoundPreload::FeedbackSoundPreload() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || instance() || preloadThread())
        return;
    // The first connection to the sound server and its device list cost tens of
    // milliseconds (more on a busy server): made here, off the UI thread. The
    // clips' objects belong to the UI thread and are made there once it is done.
    QThread* thread = QThread::create([] {
        EnsureEmbeddedSounds();
        (void)QMediaDevices::audioOutputs();
    });
    preloadThread() = thread;
    QObject::connect(thread, &QThread::finished, app, [] {
        if (preloadThread())
            player();
    });
    thread->start(QThread::LowPriority);
}

FeedbackSoundPreload::~FeedbackSoundPreload() {
    QThread* thread = preloadThread().data();
    if (!thread)
        return;
    if (!thread->wait(QDeadlineTimer(2000))) {
        // Deleting a running thread would abort the process: it is left to end
        // with the process.
        qCWarning(LogSounds()) << "the sound system did not answer within 2 s at exit";
        return;
    }
    preloadThread() = nullptr;
    delete thread;
}

bool FeedbackSoundsReady() {
    return instance() != nullptr;
}

void PlayFeedbackSound(FeedbackSound sound) {
    if (hook()) {
        hook()(sound);
        return;
    }
    player()->play(static_cast<int>(sound));
}

void SetFeedbackSoundHookForTesting(std::function<void(FeedbackSound)> h) {
    hook() = std::move(h);
}

} // namespace brambell
