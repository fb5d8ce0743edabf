#include "app/main_window.h"

#include "app/result_list.h"
#include "app/window_frame.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brambell {

namespace {

// A group box holding one control. The label carries the group's caption as the
// control's accessible name (a combo box takes its name from its buddy label);
// it stays hidden because the group's title already shows the same words.
QGroupBox* Group(QWidget* parent, const char* objectName, const QString& title, QWidget* control,
                 bool buddyLabel) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromUtf8(objectName));
    auto* layout = new QVBoxLayout(group);
    control->setParent(group);
    if (buddyLabel) {
        auto* label = new QLabel(title, group);
        label->setBuddy(control);
        label->hide();
    }
    layout->addWidget(control);
    return group;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    PlaceWindow(*this);
    buildControls();
    buildMenus();
}

void MainWindow::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));

    m_keywordBox = new QComboBox;
    m_keywordBox->setObjectName(QStringLiteral("组合框1"));
    m_keywordBox->setEditable(true);
    m_keywordBox->setInsertPolicy(QComboBox::NoInsert); // a keyword box, never a history list

    m_sourceBox = new QComboBox;
    m_sourceBox->setObjectName(QStringLiteral("组合框2"));
    m_sourceBox->addItems({QStringLiteral("酷我音乐"), QStringLiteral("酷狗音乐"), QStringLiteral("qq音乐"),
                           QStringLiteral("网易云")});

    m_resultList = new ResultList;
    m_resultList->setObjectName(QStringLiteral("超级列表框1"));
    m_resultList->setAccessibleName(QStringLiteral("歌曲"));
    // The song menu opens from the Applications key only, and only on song rows.
    m_resultList->setContextMenuPolicy(Qt::NoContextMenu);

    auto* searchGroup = Group(central, "分组框1", QStringLiteral("搜索"), m_keywordBox, true);
    auto* sourceGroup = Group(central, "分组框3", QStringLiteral("来源"), m_sourceBox, true);
    auto* songGroup = Group(central, "分组框2", QStringLiteral("歌曲"), m_resultList, false);

    m_hotKeyLabel = new QLabel(central);
    m_hotKeyLabel->setObjectName(QStringLiteral("标签1"));
    m_hotKeyLabel->hide(); // receives hot-key events; nothing to show

    m_loopTimer = new QTimer(this);
    m_loopTimer->setObjectName(QStringLiteral("时钟1"));

    auto* top = new QHBoxLayout;
    top->addWidget(searchGroup, 2);
    top->addWidget(sourceGroup, 1);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addWidget(songGroup, 1);
    setCentralWidget(central);

    // Tab order as the eye reads the window.
    setTabOrder(m_keywordBox, m_sourceBox);
    setTabOrder(m_sourceBox, m_resultList);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&f)"));
    m_openDownloadFolder = file->addAction(QStringLiteral("打开下载目录(&o)"));
    m_exit = file->addAction(QStringLiteral("退出(&t)"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&h)"));
    m_checkUpdate = help->addAction(QStringLiteral("检查更新"));
    m_hotKeyHelp = help->addAction(QStringLiteral("热键说明"));

    // Not in the menu bar: the result list's pop-up menu.
    m_songMenu = new QMenu(QStringLiteral("歌曲菜单"), this);
    m_songMenu->setObjectName(QStringLiteral("SongMenu"));
    m_showLyrics = m_songMenu->addAction(QStringLiteral("查看歌词"));
    m_loop = m_songMenu->addAction(QStringLiteral("单曲循环"));
    m_playFromHere = m_songMenu->addAction(QStringLiteral("从当前位置开始播放"));
    m_singerSongs = m_songMenu->addAction(QStringLiteral("查看该歌手歌曲"));
    QMenu* download = m_songMenu->addMenu(QStringLiteral("下载"));
    for (const char* caption : {"标准MP3", "高清HQ", "无损flac", "高清珍音(Hi-Res)", "全景声", "珍品母带"})
        m_downloadActions.append(download->addAction(QString::fromUtf8(caption)));
}

void MainWindow::hideControlBox() {
    HideControlBox(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!m_closed) {
        m_closed = true;
        if (m_closing)
            m_closing();
        emit closed();
    }
}

} // namespace brambell
