#include "app/feedback_sounds.h"

#include "assets/embedded_sounds.h"
#include "runtime/qt/event_sound_player.h"

#include <QCoreApplication>

namespace brambell {
namespace {

// UI thread only, like the sounds themselves.
std::function<void(FeedbackSound)>& hook() {
    static std::function<void(FeedbackSound)> h;
    return h;
}

// Made on first use, owned by the application object so that it goes away with
// the event loop's thread rather than at static destruction.
EventSoundPlayer* player() {
    static EventSoundPlayer* instance = [] {
        EnsureEmbeddedSounds();
        auto* p = new EventSoundPlayer(QCoreApplication::instance());
        p->preload(static_cast<int>(FeedbackSound::Tick), QUrl("qrc:/sounds/TickSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::Enter), QUrl("qrc:/sounds/EnterSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::Click), QUrl("qrc:/sounds/ClickSound.wav"));
        p->preload(static_cast<int>(FeedbackSound::DownloadDone), QUrl("qrc:/sounds/DownloadDoneSound.wav"));
        return p;
    }();
    return instance;
}

} // namespace

void PreloadFeedbackSounds() {
    player();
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
