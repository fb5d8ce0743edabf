#pragma once
// The process's shell: the shared state, the speech announcer, the player's entry
// points, the main window with its bindings and hot keys, and the start-up and
// closing sequences that run on them. One per process (tests make their own).
// UI thread only.

#include "app/app_state.h"
#include "app/player_actions.h"
#include "app/program_files.h"
#include "runtime/audio_library.h"
#include "runtime/speech_library.h"
#include "runtime/task_runner.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brambell {

class DownloadController;
class EventBindings;
class GlobalHotKeys;
class LyricsController;
class MainWindow;
class SpeechAnnouncer;

struct ShellOptions {
    std::filesystem::path programDir;      // folder of brbl.ini, update, help.txt
    std::string exeName = "brambell";      // the executable's own file name
    std::filesystem::path downloadFolder;  // empty: $HOME/Brambell
    std::shared_ptr<SpeechLibrary> speech; // null: speech-dispatcher
    std::unique_ptr<PlayerActions> player; // null: the player over `audio`
    std::shared_ptr<AudioLibrary> audio;   // the player's audio library; null: libmpv
    // The single-instance rule; null: EnforceSingleInstance over /proc.
    std::function<void(const std::string& ownExeName)> enforceSingleInstance;
    UrlOpener openUrl; // null: the desktop's associated programs
};

class Shell {
  public:
    explicit Shell(ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // StartUp steps before the window: service configuration, speech.
    void prepare();

    // Loads the main window: builds it, runs MainWindowCreated and shows it.
    // Returns false when the program must end at once (the updater is missing);
    // nothing has been written then.
    bool loadMainWindow();

    // How long quitting waits for the background work it stops.
    static constexpr std::chrono::milliseconds kQuitBound{250};

    // Stops every task and joins it within kQuitBound; true when all ended in time.
    // Runs when the main window closes; new tasks are refused from then on.
    bool stopTasks();

    [[nodiscard]] AppState& state() { return m_state; }
    [[nodiscard]] TaskRunner& tasks() { return *m_tasks; }
    [[nodiscard]] PlayerActions& player() { return *m_player; }
    [[nodiscard]] SpeechAnnouncer& speech() { return *m_speech; }
    [[nodiscard]] MainWindow* mainWindow() { return m_window.get(); }
    [[nodiscard]] EventBindings* bindings() { return m_bindings.get(); }
    [[nodiscard]] GlobalHotKeys* hotKeys() { return m_hotKeys.get(); }
    [[nodiscard]] LyricsController* lyrics() { return m_lyrics.get(); }
    [[nodiscard]] DownloadController* downloads() { return m_downloads.get(); }

  private:
    bool MainWindowCreated();
    void MainWindowClosing();
    bool RequiredComponentCheck();

    ShellOptions m_options;
    AppState m_state;
    // Before everything that starts tasks: destroyed (and so joined) after them.
    std::unique_ptr<TaskRunner> m_tasks;
    std::unique_ptr<PlayerActions> m_player;
    std::unique_ptr<SpeechAnnouncer> m_speech;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
    std::unique_ptr<EventBindings> m_bindings;
    std::unique_ptr<LyricsController> m_lyrics;
    std::unique_ptr<DownloadController> m_downloads;
};

// The process entry: returns 0 when the main window has gone, 1 when start-up
// ended the program.
int StartUp(int argc, char** argv);

} // namespace brambell
