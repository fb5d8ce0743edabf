#pragma once
// The main window: its controls under their names (objectName), the menu bar
// "文件(&f)" / "帮助(&h)" and the hidden song menu "歌曲菜单". It only builds and
// exposes them; EventBindings wires them to their handlers. UI thread only.

#include "app/result_list.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;

namespace brambell {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    QComboBox* keywordBox() const { return m_keywordBox; }  // 组合框1
    QComboBox* sourceBox() const { return m_sourceBox; }    // 组合框2
    ResultList* resultList() const { return m_resultList; } // 超级列表框1
    QLabel* hotKeyLabel() const { return m_hotKeyLabel; }   // 标签1
    QTimer* loopTimer() const { return m_loopTimer; }       // 时钟1
    QMenu* songMenu() const { return m_songMenu; }          // SongMenu

    // Menu items, by their captions.
    QAction* openDownloadFolderAction() const { return m_openDownloadFolder; } // 打开下载目录(&o)
    QAction* exitAction() const { return m_exit; }                             // 退出(&t)
    QAction* checkUpdateAction() const { return m_checkUpdate; }               // 检查更新
    QAction* hotKeyHelpAction() const { return m_hotKeyHelp; }                 // 热键说明
    QAction* showLyricsAction() const { return m_showLyrics; }                 // 查看歌词
    QAction* loopAction() const { return m_loop; }                             // 单曲循环
    QAction* playFromHereAction() const { return m_playFromHere; }             // 从当前位置开始播放
    QAction* singerSongsAction() const { return m_singerSongs; }               // 查看该歌手歌曲
    // The six items of "下载", in menu order.
    const QList<QAction*>& downloadActions() const { return m_downloadActions; }

    // Switches the title-bar control box off: no system menu, no close,
    // minimise or maximise buttons.
    void hideControlBox();

    // Runs once, when the window is closed for good (MainWindowClosing).
    void setClosingHandler(std::function<void()> handler) { m_closing = std::move(handler); }

  signals:
    // After the closing handler ran.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildMenus();

    QComboBox* m_keywordBox = nullptr;
    QComboBox* m_sourceBox = nullptr;
    ResultList* m_resultList = nullptr;
    QLabel* m_hotKeyLabel = nullptr;
    QTimer* m_loopTimer = nullptr;
    QMenu* m_songMenu = nullptr;
    QAction* m_openDownloadFolder = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_checkUpdate = nullptr;
    QAction* m_hotKeyHelp = nullptr;
    QAction* m_showLyrics = nullptr;
    QAction* m_loop = nullptr;
    QAction* m_playFromHere = nullptr;
    QAction* m_singerSongs = nullptr;
    QList<QAction*> m_downloadActions;
    std::function<void()> m_closing;
    bool m_closed = false;
};

} // namespace brambell
