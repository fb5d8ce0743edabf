#pragma once
// The UI side of catalogue search: the keyword box's Enter, the result list's
// Enter / context-menu / Backspace / Delete keys, paging, the singer view and the
// tick on row changes. A search runs as a task of the application's TaskRunner,
// at most one per controller: a new search cancels the one under way (its transfer
// is aborted at once). Results are applied on the UI thread, and a result of a
// superseded search, or one arriving after the controller is gone, is dropped.

#include "app/app_state.h"
#include "catalogue/search_state.h"
#include "runtime/task_runner.h"

#include <QObject>
#include <functional>
#include <vector>

class QComboBox;
class QMenu;
class QTimer;
class QWidget;

namespace brambell {

class ResultList;
struct SearchResult;

struct SearchWidgets {
    QWidget* mainWindow = nullptr;
    QComboBox* keywordBox = nullptr;  // 组合框1
    QComboBox* sourceBox = nullptr;   // 组合框2
    ResultList* resultList = nullptr; // 超级列表框1
    QTimer* loopTimer = nullptr;      // 时钟1
    QMenu* songMenu = nullptr;        // SongMenu
};

class SearchController : public QObject {
    Q_OBJECT
  public:
    // resolveAndPlay: starts playback of the current row (the player's entry point).
    // `tasks` runs the searches and must outlive the controller.
    SearchController(SearchWidgets widgets, AppState& state, TaskRunner& tasks,
                     std::function<void()> resolveAndPlay, QObject* parent = nullptr);
    ~SearchController() override;

    // Key-down handlers; vk is a Windows virtual-key code. Keys they do not own
    // are ignored (the window handles Esc, F5, Space and the arrows itself).
    void keywordBoxKey(int vk); // Enter
    void sourceBoxKey(int vk);  // Enter, Backspace, Delete
    void resultListKey(int vk); // Enter, Applications (93), Backspace, Delete
    void currentRowChanged();   // TickSound
    void showSingerSongs();     // "查看该歌手歌曲"

    // What the player, the lyrics and the downloads read for the current row, on the
    // UI thread: song row s has entry s of each list (0-based), when s < size().
    // Replaced together with the rows by every search.
    [[nodiscard]] int currentRow() const;      // -1 when no row is current
    [[nodiscard]] Text rowText(int row) const; // GBK; empty when out of range
    [[nodiscard]] int platformIndex() const;   // 组合框2: 0 kw, 1 kg, 2 qq, 3 wyy; -1 without it
    [[nodiscard]] const std::vector<Text>& playKeyList() const;
    [[nodiscard]] const std::vector<Text>& lyricUrlList() const;
    [[nodiscard]] const SearchState& searchState() const;

  private:
    struct Rows;
    void startSearch();
    void applySearchResult(SearchResult& result, Rows& rows);

    struct Impl;
    Impl* m_impl;
};

} // namespace brambell
