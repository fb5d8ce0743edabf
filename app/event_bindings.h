#pragma once
// Which handler serves which event of the main window: the keys of 组合框1, 组合框2
// and 超级列表框1 and the hot keys (both from the action table), the list's focus
// (the two list hot keys), the loop timer and every menu item. UI thread only.

#include "app/action_table.h"
#include "app/app_state.h"
#include "app/hot_key_dispatch.h"
#include "app/program_files.h"
#include "runtime/task_runner.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>

namespace brambell {

class GlobalHotKeys;
class MainWindow;
class PlayerActions;
class SearchController;

class EventBindings : public QObject {
    Q_OBJECT
  public:
    EventBindings(MainWindow& window, AppState& state, PlayerActions& player, GlobalHotKeys& hotKeys,
                  std::filesystem::path downloadFolder, UrlOpener openUrl, TaskRunner& tasks);
    ~EventBindings() override;

    // Registers the global hot keys in the action table's order.
    void registerGlobalHotKeys();

    // Ctrl+E: hide the main window when it is shown, show it otherwise; both
    // through the event loop, like the asynchronous show call.
    void toggleMainWindow();
    // Esc in the three controls, and Ctrl+E on a shown window: hides it where the
    // hot keys are global, minimises it where they are not (nothing could bring a
    // hidden window back).
    void hideMainWindow();

    [[nodiscard]] SearchController& search() { return *m_search; }
    [[nodiscard]] HotKeyDispatcher& hotKeyDispatcher() { return *m_dispatcher; }

  private:
    void bindKeys();
    void bindMenus();
    void bindListFocus();
    void searchKey(KeyPlace place, int code);
    [[nodiscard]] bool mainWindowShown() const;

    MainWindow& m_window;
    AppState& m_state;
    PlayerActions& m_player;
    GlobalHotKeys& m_hotKeys;
    std::filesystem::path m_downloadFolder;
    UrlOpener m_openUrl;
    std::unique_ptr<SearchController> m_search;
    ActionContext m_context; // what the actions reach: this window's targets
    std::unique_ptr<HotKeyDispatcher> m_dispatcher;
    QList<QPointer<QObject>> m_filters; // event filters installed on the widgets
};

} // namespace brambell
