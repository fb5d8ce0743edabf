#include "app/player_controller.h"

#include "app/app_state.h"
#include "app/log_categories.h"
#include "app/message_box.h"
#include "app/speech_announcer.h"
#include "player/output_device.h"
#include "runtime/codepage.h"
#include "runtime/qt/ui_thread.h"
#include "runtime/task_runner.h"
#include "web/web_request.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace brambell {

namespace {

// Stands in for the library until the warm-up has initialised it: every call is
// refused, as the library refuses calls on a stream it does not know.
class RefusingAudioLibrary : public AudioLibrary {
  public:
    bool Init(int, int, int, std::intptr_t) override { return false; }
    bool Free() override { return false; }
    bool GetDeviceInfo(int, AudioDeviceInfo&) override { return false; }
    std::uint32_t PluginLoad(const std::string&, int) override { return 0; }
    StreamHandle StreamCreateFile(bool, const void*, std::int64_t, std::int64_t, int) override { return 0; }
    StreamHandle StreamCreateUrl(const std::string&, int, int, std::stop_token) override { return 0; }
    bool ChannelPlay(StreamHandle, bool) override { return false; }
    bool ChannelPause(StreamHandle) override { return false; }
    std::int64_t ChannelGetPosition(StreamHandle, int) override { return -1; }
    bool ChannelSetPosition(StreamHandle, std::int64_t, int) override { return false; }
    std::int64_t ChannelGetLength(StreamHandle, int) override { return -1; }
    bool StreamFree(StreamHandle) override { return false; }
    bool ChannelSetAttribute(StreamHandle, int, float) override { return false; }
    bool ChannelGetAttribute(StreamHandle, int, float&) override { return false; }
};

// Calls back once, on the window's first paint or after `fallback`, whichever
// comes first, so that loading the audio library never competes with showing
// the window.
class FirstPaintWatcher : public QObject {
  public:
    FirstPaintWatcher(QWidget* window, std::function<void()> then)
        : QObject(window), m_then(std::move(then)) {
        window->installEventFilter(this);
        QTimer::singleShot(kFallback, this, [this] { fire(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A little after the paint, so that the window reaches the screen first.
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
            QTimer::singleShot(kAfterPaint, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

  private:
    static constexpr std::chrono::milliseconds kAfterPaint{100};
    static constexpr std::chrono::milliseconds kFallback{1000};
    void fire() {
        if (!m_then)
            return;
        auto then = std::move(m_then);
        m_then = nullptr;
        then();
        deleteLater();
    }
    std::function<void()> m_then;
};

// Runs `fn` on the UI thread if `alive` still stands by then. Callable from any
// thread: the application object outlives every task of the shell's runner.
void PostToUi(std::weak_ptr<char> alive, std::function<void()> fn) {
    RunOnUiThread(QCoreApplication::instance(), [alive = std::move(alive), fn = std::move(fn)] {
        if (alive.lock())
            fn();
    });
}

} // namespace

// What the tasks share with the controller. Tasks hold it by shared_ptr, so it
// outlives the controller while one still runs.
struct PlayerController::Shared {
    explicit Shared(std::shared_ptr<AudioLibrary> lib, PlayAddressFetch f)
        : library(std::move(lib)), engine(library), fetch(std::move(f)) {}

    // Blocks until the warm-up has initialised the engine. False when the engine
    // was closed first or `stop` was requested.
    bool waitReady(std::stop_token stop) {
        std::unique_lock lock(mutex);
        changed.wait(lock, stop, [this] { return ready || closed; });
        return ready && !closed && !stop.stop_requested();
    }

    std::shared_ptr<AudioLibrary> library;
    AudioEngine engine; // thread-safe: the library locks inside
    PlayAddressFetch fetch;

    // -- Guarded by mutex. Init and Free run under it, so that closing never
    // races the warm-up's Init.
    std::mutex mutex;
    std::condition_variable_any changed;
    bool ready = false;  // Init and the plug-ins are done
    bool closed = false; // freeAudioEngine has run
};

PlayerController::PlayerController(TaskRunner& tasks, AppState& state, std::shared_ptr<AudioLibrary> library,
                                   Options options)
    : m_tasks(tasks), m_state(state), m_warmUpAfterPaint(options.warmUpAfterPaint),
      m_say(std::move(options.say)),
      m_idleEngine(std::make_unique<AudioEngine>(std::make_shared<RefusingAudioLibrary>())) {
    PlayAddressFetch fetch = options.fetch;
    if (!fetch)
        fetch = [](const Text& url, std::stop_token stop) { return WebRequest(url, stop); };
    m_shared = std::make_shared<Shared>(std::move(library), std::move(fetch));
}

PlayerController::~PlayerController() {
    // Tasks still running keep m_shared alive; their results find m_alive gone
    // and are dropped. Streams they open are released with the library.
}

void PlayerController::attachWindow(MainWindow& window, SearchController& search) {
    m_window = &window;
    m_search = &search;
}

bool PlayerController::engineReady() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ready && !m_shared->closed;
}

AudioEngine& PlayerController::uiEngine() {
    return engineReady() ? m_shared->engine : *m_idleEngine;
}

void PlayerController::takeSharedValues() {
    m_player.volume = volume;
    m_player.restart = restart;
}

void PlayerController::initAudioEngine() {
    // Start-up runs before the window shows: the library is bound and opened on a
    // task once the window has painted.
    if (m_warmUpAfterPaint && m_window) {
        new FirstPaintWatcher(m_window, [this] { startWarmUp(); });
    } else {
        startWarmUp();
    }
}

void PlayerController::startWarmUp() {
    if (m_warmUpStarted)
        return;
    m_warmUpStarted = true;
    const TaskId id = m_tasks.Start([shared = m_shared](std::stop_token) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed)
                return;
            if (!shared->engine.Init())
                qCWarning(LogPlayerUi()) << "the default audio output could not be opened";
            LoadFormatPlugins(*shared->library);
            shared->ready = true;
        }
        shared->changed.notify_all();
    });
    if (id == 0)
        qCWarning(LogPlayerUi()) << "audio engine not started: the application is shutting down";
}

void PlayerController::freeAudioEngine() {
    m_closed = true;
    ++m_ticket; // whatever is under way is dropped
    if (m_pendingTask != 0)
        m_tasks.Cancel(m_pendingTask);
    m_pendingTask = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->ready && !m_shared->closed)
            m_shared->engine.Free();
        m_shared->closed = true;
    }
    m_shared->changed.notify_all();
    m_player.handle = 0;
}

void PlayerController::resolveAndPlay() {
    if (m_closed || !m_search)
        return;
    takeSharedValues();
    const std::optional<Text> request =
        PlayRequestAddress(m_search->currentRow(), m_search->playKeyList(), m_search->platformIndex(),
                           m_state.serviceBaseUrl, m_state.serviceKey);
    if (!request) {
        qCDebug(LogPlayerUi()) << "Enter: no song row with a play key; nothing resolved";
        return;
    }
    m_player.requestAddress = *request;
    m_since.start();
    const std::uint64_t ticket = ++m_ticket;
    if (m_pendingTask != 0)
        m_tasks.Cancel(m_pendingTask);
    m_pendingTask = m_tasks.Start([shared = m_shared, alive = std::weak_ptr<char>(m_alive), this, ticket,
                                   url = *request](std::stop_token stop) {
        Text address = FetchPlayAddress(shared->fetch, url, stop);
        if (stop.stop_requested())
            return;
        // `this` is used only on the UI thread, and only while it lives.
        PostToUi(alive, [this, ticket, address = std::move(address)] { onPlayAddress(ticket, address); });
    });
}

void PlayerController::onPlayAddress(std::uint64_t ticket, Text playAddress) {
    if (ticket != m_ticket || m_closed) {
        qCDebug(LogPlayerUi()) << "play address of a superseded request dropped";
        return;
    }
    qCDebug(LogPlayerUi()) << "play address after" << m_since.elapsed() << "ms";
    const StreamHandle previous = TakePlayAddress(m_player, std::move(playAddress));
    startOpen(ticket, m_player.playAddress, previous);
}

void PlayerController::startOpen(std::uint64_t ticket, Text playAddress, StreamHandle previous) {
    m_pendingTask = m_tasks.Start([shared = m_shared, alive = std::weak_ptr<char>(m_alive), this, ticket,
                                   address = std::move(playAddress), previous](std::stop_token stop) {
        // The song playing stops here, also when this request is superseded.
        if (previous != 0)
            shared->engine.FreeStream(previous);
        if (!shared->waitReady(stop))
            return;
        const StreamHandle handle = OpenStream(shared->engine, address, stop);
        if (stop.stop_requested()) {
            // Nobody will take this stream: a newer request or closing cancelled it.
            if (handle != 0)
                shared->engine.FreeStream(handle);
            return;
        }
        // A stream that arrives after the controller has gone is released with
        // the library.
        PostToUi(alive, [this, ticket, handle] { onStream(ticket, handle); });
    });
}

void PlayerController::onStream(std::uint64_t ticket, StreamHandle handle) {
    if (ticket != m_ticket || m_closed) {
        if (handle != 0)
            m_shared->engine.FreeStream(handle);
        qCDebug(LogPlayerUi()) << "stream of a superseded request freed";
        return;
    }
    m_pendingTask = 0;
    takeSharedValues();
    qCDebug(LogPlayerUi()) << "stream" << handle << "ready after" << m_since.elapsed() << "ms";
    ApplyStream(m_player, uiEngine(), handle);
    if (handle == 0)
        qCWarning(LogPlayerUi()) << "nothing to play: the stream could not be opened";
}

void PlayerController::loopTick() {
    // A restart or a resolution under way will start the track itself.
    if (m_closed || m_pendingTask != 0)
        return;
    if (LoopTick(m_player, uiEngine()) != LoopAction::Restart)
        return;
    const std::uint64_t ticket = ++m_ticket;
    m_since.start();
    startOpen(ticket, m_player.playAddress, 0);
}

void PlayerController::togglePause() {
    TogglePause(m_player, uiEngine());
    qCDebug(LogPlayerUi()) << (m_player.playing == 1 ? "resumed" : "paused") << "stream" << m_player.handle;
}

void PlayerController::seek(std::int64_t deltaBytes) {
    AudioEngine& engine = uiEngine();
    const std::int64_t from = engine.GetPosition(m_player.handle);
    Seek(m_player, engine, deltaBytes);
    // Bytes of decoded audio; the position stays where it was when the target is refused.
    qCDebug(LogPlayerUi()) << "seek stream" << m_player.handle << "from" << from << "by" << deltaBytes
                           << "now at" << engine.GetPosition(m_player.handle);
}

float PlayerController::currentVolume(float stored) {
    float value = stored;
    uiEngine().GetVolume(m_player.handle, value);
    return value;
}

void PlayerController::applyVolume(float value) {
    m_player.volume = value;
    AudioEngine& engine = uiEngine();
    engine.SetVolume(m_player.handle, value);
    float applied = -1.0f; // stays -1 when there is no stream to read it from
    engine.GetVolume(m_player.handle, applied);
    qCDebug(LogPlayerUi()) << "volume" << value << "for stream" << m_player.handle << "reads back" << applied;
}

void PlayerController::showLyrics() {
    if (onShowLyrics)
        onShowLyrics();
}

void PlayerController::download(DownloadChoice choice) {
    if (onDownload)
        onDownload(choice);
}

void PlayerController::selectNextOutputDevice() {
    if (!engineReady()) {
        qCWarning(LogPlayerUi()) << "F5 ignored: the audio engine is not initialised yet";
        return;
    }
    OutputDeviceUi ui;
    QWidget* window = m_window;
    ui.window = window ? static_cast<std::intptr_t>(window->winId()) : 0;
    ui.showMessage = [this, window](const Text& text) { ShowInformation(window, text, m_state.baseTitle); };
    ui.say = [this](const Text& text) {
        if (m_say)
            m_say(text);
    };
    SelectNextOutputDevice(m_shared->engine.library(), m_state.outputDeviceNumber, ui);
    // Every stream ended with the old output; forget the dead handle so that it
    // can never name a later stream.
    m_player.handle = 0;
}

void ReportMissingLibraryEntry(const std::string& file, const std::string& entry) {
    qCWarning(LogPlayerUi()) << "cannot bind" << entry.c_str() << "in" << file.c_str();
    // One message ends the program; later failures of the same binding add none.
    static std::atomic<bool> reported{false};
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || reported.exchange(true))
        return;
    RunOnUiThread(app, [file, entry] {
        const Text text = codepage::Utf8ToGbk("无法找到指定DLL库文件“") + codepage::Utf8ToGbk(file) +
                          codepage::Utf8ToGbk("”中的输出命令“") + codepage::Utf8ToGbk(entry) +
                          codepage::Utf8ToGbk("”");
        ShowInformation(nullptr, text, "Brambell");
        QCoreApplication::exit(1);
    });
}

} // namespace brambell
