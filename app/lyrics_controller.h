#pragma once
// "查看歌词": fetches the current row's lyrics as a background task and shows them
// in the lyrics window 歌词窗口 once the answer is in (or the request failed). The
// main window keeps working meanwhile; a newer request supersedes an older one
// still waiting, whose answer is then dropped. UI thread only.

#include "app/app_state.h"
#include "app/lyrics_window.h"
#include "runtime/task_runner.h"

#include <QObject>
#include <QPointer>
#include <cstdint>

namespace brambell {

class SearchController;
struct ShownLyrics;

class LyricsController : public QObject {
    Q_OBJECT
  public:
    // `search` gives the rows, `state` the service key; both outlive this object.
    // Requests run on `tasks`.
    LyricsController(const SearchController& search, const AppState& state, TaskRunner& tasks,
                     KeySimulator simulate = SimulateKeys, QObject* parent = nullptr);
    ~LyricsController() override;

    // OpenLyrics: nothing when the current row is no song row.
    void open();

    // The lyrics window while it is open.
    [[nodiscard]] LyricsWindow* window() const { return m_window; }

  signals:
    // The window shows the answer of the latest request.
    void shown(brambell::LyricsWindow* window);

  private:
    void show(const Text& title, const ShownLyrics& lyrics);

    const SearchController& m_search;
    const AppState& m_state;
    TaskRunner& m_tasks;
    KeySimulator m_simulate;
    QPointer<LyricsWindow> m_window;
    TaskId m_pending = 0;           // the request still waiting, 0 when none
    std::uint64_t m_generation = 0; // of the latest request; older answers are dropped
};

} // namespace brambell
