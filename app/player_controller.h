#pragma once
// The player behind the shell's entry points: Enter, "单曲循环", the loop timer,
// Space and the hot keys, F5, engine start-up and closing.
//
// Threads: the player's state (PlayerState) belongs to the UI thread and changes
// only there. The blocking steps run as tasks of the shell's TaskRunner: binding
// and initialising the audio library (a warm-up started once the main window has
// painted), asking the service for a play address, opening a stream. Their
// results come back to the UI thread with the ticket they started under;
// a result whose ticket is no longer current is dropped, and a stream it carries
// is freed, so that only the latest request ever plays and no stream is left
// without an owner.

#include "app/main_window.h"
#include "app/player_actions.h"
#include "app/search_controller.h"
#include "player/player_control.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

namespace brambell {

struct AppState;
class TaskRunner;

class PlayerController : public PlayerActions {
  public:
    struct Options {
        // The service's answer to a play-address request; default: WebRequest.
        PlayAddressFetch fetch;
        // SpeechSay of the announcer, for the output device's name.
        std::function<void(const Text&)> say;
        // Whether the warm-up waits for the main window's first paint.
        bool warmUpAfterPaint = true;
    };

    PlayerController(TaskRunner& tasks, AppState& state, std::shared_ptr<AudioLibrary> library,
                     Options options);
    ~PlayerController() override;

    void attachWindow(MainWindow& window, SearchController& search) override;

    void initAudioEngine() override;
    void freeAudioEngine() override;
    void resolveAndPlay() override;
    void loopTick() override;
    void togglePause() override;
    void seek(std::int64_t deltaBytes) override;
    float currentVolume(float stored) override;
    void applyVolume(float volume) override;
    void showLyrics() override;
    void download(DownloadChoice choice) override;
    void selectNextOutputDevice() override;

    // Set by the shell: the lyrics window and the downloads are controllers of
    // their own.
    std::function<void()> onShowLyrics;
    std::function<void(DownloadChoice)> onDownload;

    // For tests: what the UI thread holds.
    [[nodiscard]] const PlayerState& playerState() const { return m_player; }
    // True while a resolution or a stream opening is under way.
    [[nodiscard]] bool busy() const { return m_pendingTask != 0; }
    // True once the audio library has been initialised by the warm-up.
    [[nodiscard]] bool engineReady() const;

  private:
    struct Shared;

    void startWarmUp();
    // Copies the values the shell writes into PlayerActions (volume, restart).
    void takeSharedValues();
    // The engine for calls on the UI thread: the real one once initialised, else
    // one that refuses everything (so nothing binds the library on this thread).
    AudioEngine& uiEngine();
    // Opens `playAddress` on a task, after freeing `previous` there (0: none).
    void startOpen(std::uint64_t ticket, Text playAddress, StreamHandle previous);
    void onPlayAddress(std::uint64_t ticket, Text playAddress);
    void onStream(std::uint64_t ticket, StreamHandle handle);

    TaskRunner& m_tasks;
    AppState& m_state;
    std::shared_ptr<Shared> m_shared;
    bool m_warmUpAfterPaint;
    std::function<void(const Text&)> m_say;
    std::unique_ptr<AudioEngine> m_idleEngine;
    // Results posted to the UI thread run only while this lives (checked there).
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    QPointer<MainWindow> m_window;
    QPointer<SearchController> m_search;
    bool m_warmUpStarted = false;

    // -- UI thread only.
    PlayerState m_player;
    std::uint64_t m_ticket = 0;      // the request whose results are wanted
    std::uint64_t m_pendingTask = 0; // its task while one runs, else 0
    bool m_closed = false;
    QElapsedTimer m_since; // since the current request started, for the log
};

// The handler for a library file or entry point that cannot be bound: shows
// "无法找到指定DLL库文件“%s”中的输出命令“%s”" on the UI thread and ends the event
// loop with 1. Callable from any thread.
void ReportMissingLibraryEntry(const std::string& file, const std::string& entry);

} // namespace brambell
