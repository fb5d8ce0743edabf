#pragma once
// Which handler serves which event of the main window: the keys of 组合框1, 组合框2
// and 超级列表框1, the list's focus (the two list hot keys), the loop timer, the
// hot-key events of 标签1 and every menu item. UI thread only.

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

    // Registers the six global hot keys in order and stores their identifiers.
    void registerGlobalHotKeys();

    // Ctrl+E: hide the main window when it is visible, show it otherwise; both
    // through the event loop, like the asynchronous show call.
    void toggleMainWindow();
    // Esc in the three controls.
    void hideMainWindow();

    [[nodiscard]] SearchController& search() { return *m_search; }

private:
    void bindKeys();
    void bindMenus();
    void bindListFocus();
    void keywordBoxKey(int vk);
    void sourceBoxKey(int vk);
    void resultListKey(int vk);

    MainWindow& m_window;
    AppState& m_state;
    PlayerActions& m_player;
    GlobalHotKeys& m_hotKeys;
    std::filesystem::path m_downloadFolder;
    UrlOpener m_openUrl;
    HotKeyDispatcher m_dispatcher;
    std::unique_ptr<SearchController> m_search;
    QList<QPointer<QObject>> m_filters; // event filters installed on the widgets
    QMetaObject::Connection m_hotKeyConnection;
};

} // namespace brambell
