#pragma once
// The six entries of "下载": the local refusals, and the download of the current row
// in the chosen quality as a background task that resolves the address, asks before
// an MP3 through the UI thread, and saves the file in the download folder. The main
// window's caption says "下载中" while any download runs. UI thread only.
//
// Each download carries its own quality code, row text, addresses and file name from
// the moment its entry is chosen, so a second download never changes the first one;
// and the download address is never the player's address.

#include "app/app_state.h"
#include "app/player_actions.h"
#include "runtime/task_runner.h"

#include <QObject>
#include <QPointer>
#include <filesystem>

class QWidget;

namespace brambell {

class SearchController;

class DownloadController : public QObject {
    Q_OBJECT
  public:
    // `search` gives the rows and the platform, `state` the service and the base
    // title; both outlive this object. `mainWindow` gets the caption and parents the
    // message boxes. Downloads run on `tasks` and save into `downloadFolder`.
    DownloadController(const SearchController& search, const AppState& state, TaskRunner& tasks,
                       QWidget* mainWindow, std::filesystem::path downloadFolder, QObject* parent = nullptr);
    ~DownloadController() override;

    // One of the "下载" entries (the click sound has been played by the menu).
    void download(DownloadChoice choice);

    // Downloads started and not yet ended.
    [[nodiscard]] int running() const { return m_running; }

  signals:
    // A download ended: saved, failed, or left at the question.
    void finished(bool saved);

  private:
    struct Job;
    void refuse(const Text& message, int waitMs);
    void begin(); // a download starts its transfer
    void end(const Job& job, bool saved);

    const SearchController& m_search;
    const AppState& m_state;
    TaskRunner& m_tasks;
    QPointer<QWidget> m_mainWindow;
    std::filesystem::path m_folder;
    int m_running = 0;      // started, not ended
    int m_transfers = 0;    // past the question, the caption says so
    bool m_waiting = false; // a refusal's wait is under way
};

} // namespace brambell
