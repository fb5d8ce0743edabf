// The running main window: its controls and menus, which key goes where, the
// list's hot keys, the window toggles and the menu items' actions.
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "runtime/qt/global_hot_keys.h"
#include "runtime/virtual_keys.h"
#include "shell_fixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

namespace brambell::test {
namespace {

// Starts the whole shell through ShellFixture and checks the running MainWindow: control names and
// titles, menu order, where each menu item and key leads, hot-key registration and the Esc/Ctrl+E
// toggle. The player records each call by name in player->calls. SetUp clears that list after
// start-up, so tests see only their own calls. Sounds, opened URLs and message boxes are captured
// by the fixture. SetUp writes an updater and turns the update alert on before startUp(), and
// startUp() must succeed for any test to run.
class MainWindowTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        writeUpdater();
        setIni("update", "alert", "1");
        ASSERT_TRUE(startUp());
        w = shell->mainWindow();
        QApplication::setActiveWindow(w);
        player->calls.clear();
    }

    // Separators are skipped so that menus compare by their item labels alone.
    QStringList texts(const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions) {
            if (!a->isSeparator())
                out << a->text();
        }
        return out;
    }

    MainWindow* w = nullptr;
};

TEST_F(MainWindowTest, ControlsCarryTheirNames) {
    for (const char* name :
         {"分组框1", "分组框2", "分组框3", "组合框1", "组合框2", "超级列表框1", "标签1", "时钟1"})
        EXPECT_NE(w->findChild<QObject*>(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(w->findChild<QGroupBox*>(QStringLiteral("分组框1"))->title(), QStringLiteral("搜索"));
    EXPECT_EQ(w->findChild<QGroupBox*>(QStringLiteral("分组框2"))->title(), QStringLiteral("歌曲"));
    EXPECT_EQ(w->findChild<QGroupBox*>(QStringLiteral("分组框3"))->title(), QStringLiteral("来源"));
    EXPECT_TRUE(w->keywordBox()->isEditable());
    EXPECT_EQ(w->keywordBox()->count(), 0);
    EXPECT_FALSE(w->sourceBox()->isEditable());
    EXPECT_EQ(w->sourceBox()->count(), 4);
    EXPECT_EQ(w->sourceBox()->itemText(2), QStringLiteral("qq音乐"));
    EXPECT_FALSE(w->loopTimer()->isActive());
    // Screen readers name each combo box by its buddy label.
    for (QComboBox* box : {w->keywordBox(), w->sourceBox()}) {
        bool labelled = false;
        for (QLabel* label : w->findChildren<QLabel*>())
            labelled = labelled || label->buddy() == box;
        EXPECT_TRUE(labelled) << box->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, MenusInTheirOrderAndTheSongMenuOffTheBar) {
    EXPECT_EQ(texts(w->menuBar()->actions()),
              (QStringList{QStringLiteral("文件(&f)"), QStringLiteral("帮助(&h)")}));
    QMenu* song = w->songMenu();
    EXPECT_EQ(song->objectName(), QStringLiteral("SongMenu"));
    EXPECT_EQ(song->title(), QStringLiteral("歌曲菜单"));
    EXPECT_EQ(texts(song->actions()),
              (QStringList{QStringLiteral("查看歌词"), QStringLiteral("单曲循环"),
                           QStringLiteral("从当前位置开始播放"), QStringLiteral("查看该歌手歌曲"),
                           QStringLiteral("下载")}));
    EXPECT_EQ(texts(w->downloadActions()),
              (QStringList{QStringLiteral("标准MP3"), QStringLiteral("高清HQ"), QStringLiteral("无损flac"),
                           QStringLiteral("高清珍音(Hi-Res)"), QStringLiteral("全景声"),
                           QStringLiteral("珍品母带")}));
}

TEST_F(MainWindowTest, SongMenuItemsReachTheirEntryPoints) {
    w->playFromHereAction()->trigger();
    EXPECT_TRUE(player->calls.empty()); // no action bound

    w->loopAction()->trigger();
    // The loop item sets the player's restart flag and starts the loop timer with a one-second
    // interval.
    EXPECT_TRUE(player->restart);
    EXPECT_TRUE(w->loopTimer()->isActive());
    EXPECT_EQ(w->loopTimer()->interval(), 1000);
    w->showLyricsAction()->trigger();
    for (QAction* a : w->downloadActions())
        a->trigger();
    // Besides the loop's own resolveAndPlay, the calls follow trigger order, and each download
    // item passes its menu index 0 to 5.
    EXPECT_EQ(player->calls,
              (std::vector<std::string>{"resolveAndPlay", "showLyrics", "download 0", "download 1",
                                        "download 2", "download 3", "download 4", "download 5"}));
    EXPECT_EQ(sounds, std::vector<FeedbackSound>(6, FeedbackSound::Click));
    // The loop timer started above must deliver a loopTick within three seconds.
    EXPECT_TRUE(WaitFor([&] { return player->calls.back() == "loopTick"; }, 3000));
}

TEST_F(MainWindowTest, KeysOfTheListAndTheBoxes) {
    struct Case {
        QWidget* target;
        Qt::Key key;
        std::vector<std::string> calls;
    };
    QWidget* list = w->resultList();
    QWidget* keyword = w->keywordBox(); // the focus widget; it hands keys to its line edit
    const Case cases[] = {
        {list, Qt::Key_Space, {"togglePause"}},
        {list, Qt::Key_Right, {"seek 500000"}},
        {list, Qt::Key_Left, {"seek -500000"}},
        {list, Qt::Key_F5, {"nextDevice"}},
        {keyword, Qt::Key_F5, {"nextDevice"}},
        {w->keywordBox()->lineEdit(), Qt::Key_F5, {"nextDevice"}},
        {w->sourceBox(), Qt::Key_F5, {"nextDevice"}},
        {keyword, Qt::Key_A, {}},
        {list, Qt::Key_Down, {}},
    };
    // The arrow keys on the list seek by plus or minus 500000, F5 from any control switches the
    // device, and a letter or Down reaches no player call.
    for (const Case& c : cases) {
        player->calls.clear();
        QTest::keyClick(c.target, c.key);
        EXPECT_EQ(player->calls, c.calls) << c.target->objectName().toStdString() << " key " << c.key;
    }
    // Typing still reaches the keyword box.
    EXPECT_EQ(w->keywordBox()->currentText(), QStringLiteral("a"));
}

TEST_F(MainWindowTest, EscMinimisesFromEachControlWhereHotKeysAreNotGlobalAndCtrlEBringsItBack) {
    // The offscreen platform has no X11: the hot keys act only inside the program,
    // so a hidden window could never come back. Esc minimises it instead.
    ASSERT_FALSE(shell->hotKeys()->isGlobal());
    // A non-zero id means Ctrl+E was registered as a global hot key.
    const int ctrlE = shell->bindings()->hotKeyDispatcher().idOf(KeyPlace::GlobalHotKey, vk::E);
    ASSERT_NE(ctrlE, 0);
    for (QWidget* target : {static_cast<QWidget*>(w->keywordBox()), static_cast<QWidget*>(w->sourceBox()),
                            static_cast<QWidget*>(w->resultList())}) {
        ASSERT_TRUE(w->isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(w->isMinimized()) << "the change is asynchronous";
        EXPECT_TRUE(WaitFor([&] { return w->isMinimized(); }));
        EXPECT_TRUE(w->isVisible()) << "minimised, not hidden";
        // Emitting the signal stands in for the system delivering the hot key.
        emit shell->hotKeys()->hotKey(ctrlE);
        EXPECT_TRUE(WaitFor([&] { return !w->isMinimized(); }));
    }
    // Ctrl+E on the shown window minimises it too.
    emit shell->hotKeys()->hotKey(ctrlE);
    EXPECT_TRUE(WaitFor([&] { return w->isMinimized(); }));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, HotKeysRegisteredInOrderAndDispatched) {
    const HotKeyDispatcher& hotKeys = shell->bindings()->hotKeyDispatcher();
    int previous = 0;
    // Ids grow in the order E, Right, Left, Up, Down, Backspace, so a later registration always
    // has a larger id.
    for (int code : {vk::E, vk::Right, vk::Left, vk::Up, vk::Down, vk::Backspace}) {
        const int id = hotKeys.idOf(KeyPlace::GlobalHotKey, code);
        EXPECT_GT(id, previous) << vk::Name(code);
        previous = id;
    }
    emit shell->hotKeys()->hotKey(hotKeys.idOf(KeyPlace::GlobalHotKey, vk::Backspace));
    emit shell->hotKeys()->hotKey(hotKeys.idOf(KeyPlace::GlobalHotKey, vk::Up));
    // Backspace toggles pause. Up reads the volume, then sets it, ending at 0.85.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"togglePause", "getVolume", "setVolume"}));
    EXPECT_FLOAT_EQ(player->volume, 0.85f);
}

TEST_F(MainWindowTest, ListHotKeysFollowTheListsFocus) {
    const HotKeyDispatcher& hotKeys = shell->bindings()->hotKeyDispatcher();
    const auto listIds = [&] {
        return std::array<int, 2>{hotKeys.idOf(KeyPlace::ListHotKey, vk::C),
                                  hotKeys.idOf(KeyPlace::ListHotKey, vk::Enter)};
    };
    // C and Enter have id 0 while the list lacks focus, meaning they are registered only while it
    // holds focus.
    EXPECT_EQ(listIds(), (std::array<int, 2>{0, 0}));
    w->resultList()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return w->resultList()->hasFocus(); }));
    const auto heldIds = listIds();
    EXPECT_NE(heldIds[0], 0);
    EXPECT_NE(heldIds[1], 0);
    // They fire nothing.
    player->calls.clear();
    emit shell->hotKeys()->hotKey(heldIds[0]);
    emit shell->hotKeys()->hotKey(heldIds[1]);
    EXPECT_TRUE(player->calls.empty());

    w->keywordBox()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return w->keywordBox()->hasFocus(); }));
    EXPECT_EQ(listIds(), (std::array<int, 2>{0, 0}));
}

TEST_F(MainWindowTest, DownloadFolderItem) {
    w->openDownloadFolderAction()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), downloadFolder.string());
    EXPECT_TRUE(messages.empty());

    // Once the folder is gone, the item shows a message box in GBK text and opens nothing.
    std::filesystem::remove(downloadFolder);
    w->openDownloadFolderAction()->trigger();
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, GbkText("您还没有下载过歌曲哦！"));
    EXPECT_EQ(messages[0].second, GbkText("温馨提示："));
}

TEST_F(MainWindowTest, HelpItems) {
    // Without help.txt the item neither opens anything nor shows a message.
    w->hotKeyHelpAction()->trigger(); // no help.txt: nothing at all
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(messages.empty());
    std::ofstream(programDir / "help.txt") << "help";
    w->hotKeyHelpAction()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (programDir / "help.txt").string());

    // The updater recreates this marker when it runs, so its return shows that the update item
    // launched it.
    std::filesystem::remove(programDir / "updater-ran");
    w->checkUpdateAction()->trigger();
    EXPECT_TRUE(WaitFor([this] { return updaterRan(); }));
}

TEST_F(MainWindowTest, ExitWaitsThenClosesAndSavesTheSource) {
    w->sourceBox()->setCurrentIndex(1);
    w->exitAction()->trigger();
    // The window is still visible right after the trigger, because closing is delayed.
    EXPECT_TRUE(w->isVisible()) << "closing waits 200 ms";
    EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }));
    // The chosen source index is saved under the 来源 section after close, and the player is freed.
    EXPECT_EQ(ini("来源", "1"), "1");
    EXPECT_EQ(player->calls, std::vector<std::string>{"free"});
}

} // namespace
} // namespace brambell::test
