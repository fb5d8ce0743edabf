#include "app/event_bindings.h"

#include "app/feedback_sounds.h"
#include "app/key_down_filter.h"
#include "app/main_window.h"
#include "app/player_actions.h"
#include "app/search_controller.h"
#include "app/virtual_keys.h"
#include "runtime/qt/global_hot_keys.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>

#include <set>

namespace brambell {

namespace {

// Calls back on the list's focus changes.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QWidget* target, std::function<void()> in, std::function<void()> out)
        : QObject(target), m_in(std::move(in)), m_out(std::move(out)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            m_in();
        else if (event->type() == QEvent::FocusOut)
            m_out();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_in;
    std::function<void()> m_out;
};

} // namespace

EventBindings::EventBindings(MainWindow& window, AppState& state, PlayerActions& player, GlobalHotKeys& hotKeys,
                             std::filesystem::path downloadFolder, UrlOpener openUrl, TaskRunner& tasks)
    : m_window(window), m_state(state), m_player(player), m_hotKeys(hotKeys),
      m_downloadFolder(std::move(downloadFolder)), m_openUrl(std::move(openUrl)),
      m_dispatcher(state, player, [this] { toggleMainWindow(); }) {
    SearchWidgets widgets;
    widgets.mainWindow = &window;
    widgets.keywordBox = window.keywordBox();
    widgets.sourceBox = window.sourceBox();
    widgets.resultList = window.resultList();
    widgets.loopTimer = window.loopTimer();
    widgets.songMenu = window.songMenu();
    // Enter on a song row: loop mode off, then play the row.
    m_search = std::make_unique<SearchController>(widgets, state, tasks, [this] {
        m_window.loopTimer()->stop();
        m_player.resolveAndPlay();
    });

    bindKeys();
    bindMenus();
    bindListFocus();

    connect(window.loopTimer(), &QTimer::timeout, this, [this] { m_player.loopTick(); });
    // Hot-key events are delivered to 标签1 and dispatched there.
    m_hotKeyConnection = connect(&hotKeys, &GlobalHotKeys::hotKey, window.hotKeyLabel(),
                                 [this](int id) { m_dispatcher.dispatch(id); });
}

EventBindings::~EventBindings() {
    // The filters live on the widgets, which may outlive this object; their
    // callbacks point here.
    disconnect(m_hotKeyConnection);
    for (const QPointer<QObject>& filter : m_filters)
        delete filter.data();
}

void EventBindings::registerGlobalHotKeys() {
    for (size_t i = 0; i < m_state.hotKeyIds.size(); ++i)
        m_state.hotKeyIds[i] = m_hotKeys.RegisterCtrlKey(kHotKeyVks[i]);
}

void EventBindings::toggleMainWindow() {
    QWidget* w = &m_window;
    if (w->isVisible()) {
        QMetaObject::invokeMethod(w, [w] { w->hide(); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            w,
            [w] {
                w->showNormal();
                w->raise();
                w->activateWindow();
            },
            Qt::QueuedConnection);
    }
}

void EventBindings::hideMainWindow() {
    QWidget* w = &m_window;
    QMetaObject::invokeMethod(w, [w] { w->hide(); }, Qt::QueuedConnection);
}

void EventBindings::bindKeys() {
    // The editable box holds the focus and hands keys to its line edit by a direct
    // call, past any filter there; the line edit can also have the focus itself.
    // A key consumed by one filter never reaches the other.
    const std::set<int> keywordKeys{vk::Enter, vk::Esc, vk::F5};
    m_filters << new KeyDownFilter(m_window.keywordBox(), keywordKeys, [this](int code) { keywordBoxKey(code); });
    if (QLineEdit* edit = m_window.keywordBox()->lineEdit())
        m_filters << new KeyDownFilter(edit, keywordKeys, [this](int code) { keywordBoxKey(code); });
    m_filters << new KeyDownFilter(m_window.sourceBox(), {vk::Esc, vk::Enter, vk::Backspace, vk::Delete, vk::F5},
                      [this](int code) { sourceBoxKey(code); });
    m_filters << new KeyDownFilter(m_window.resultList(),
                      {vk::Enter, vk::Applications, vk::Backspace, vk::Delete, vk::Space, vk::Right, vk::Left,
                       vk::Esc, vk::F5},
                      [this](int code) { resultListKey(code); });
    connect(m_window.resultList(), &QListWidget::currentRowChanged, this, [this] { m_search->currentRowChanged(); });
}

void EventBindings::keywordBoxKey(int code) {
    switch (code) {
    case vk::Enter: m_search->keywordBoxKey(code); break;
    case vk::Esc: hideMainWindow(); break;
    case vk::F5: m_player.selectNextOutputDevice(); break;
    default: break;
    }
}

void EventBindings::sourceBoxKey(int code) {
    switch (code) {
    case vk::Esc: hideMainWindow(); break;
    case vk::Enter:
    case vk::Backspace:
    case vk::Delete: m_search->sourceBoxKey(code); break;
    case vk::F5: m_player.selectNextOutputDevice(); break;
    default: break;
    }
}

void EventBindings::resultListKey(int code) {
    switch (code) {
    case vk::Enter:
    case vk::Applications:
    case vk::Backspace:
    case vk::Delete: m_search->resultListKey(code); break;
    case vk::Space: m_player.togglePause(); break;
    case vk::Right: m_player.seek(kSeekStepBytes); break;
    case vk::Left: m_player.seek(-kSeekStepBytes); break;
    case vk::Esc: hideMainWindow(); break;
    case vk::F5: m_player.selectNextOutputDevice(); break;
    default: break;
    }
}

void EventBindings::bindMenus() {
    MainWindow* w = &m_window;
    connect(w->openDownloadFolderAction(), &QAction::triggered, this,
            [this] { OpenDownloadFolder(&m_window, m_downloadFolder, m_openUrl); });
    connect(w->exitAction(), &QAction::triggered, this, [w] {
        // A short pause before the window goes, then closing ends the program.
        QTimer::singleShot(200, w, [w] { w->close(); });
    });
    connect(w->checkUpdateAction(), &QAction::triggered, this, [this] { LaunchUpdater(m_state); });
    connect(w->hotKeyHelpAction(), &QAction::triggered, this, [this] { OpenHotKeyHelp(m_state, m_openUrl); });
    connect(w->showLyricsAction(), &QAction::triggered, this, [this] { m_player.showLyrics(); });
    connect(w->loopAction(), &QAction::triggered, this, [this] {
        m_player.restart = true;
        m_window.loopTimer()->start(1000);
        m_player.resolveAndPlay();
    });
    // "从当前位置开始播放" has no action.
    connect(w->singerSongsAction(), &QAction::triggered, this, [this] { m_search->showSingerSongs(); });
    const DownloadChoice choices[] = {DownloadChoice::StandardMp3, DownloadChoice::HighMp3,
                                      DownloadChoice::LosslessFlac, DownloadChoice::HiRes,
                                      DownloadChoice::Surround, DownloadChoice::Master};
    for (int i = 0; i < w->downloadActions().size(); ++i) {
        const DownloadChoice choice = choices[i];
        connect(w->downloadActions()[i], &QAction::triggered, this, [this, choice] {
            PlayFeedbackSound(FeedbackSound::Click);
            m_player.download(choice);
        });
    }
}

void EventBindings::bindListFocus() {
    // Ctrl+C and Ctrl+Enter are held while the list has the focus; nothing is
    // bound to them, so those combinations do nothing there.
    m_filters << new FocusWatcher(
        m_window.resultList(),
        [this] {
            for (size_t i = 0; i < m_state.listHotKeyIds.size(); ++i) {
                if (m_state.listHotKeyIds[i] == 0)
                    m_state.listHotKeyIds[i] = m_hotKeys.RegisterCtrlKey(kListHotKeyVks[i]);
            }
        },
        [this] {
            for (int& id : m_state.listHotKeyIds) {
                m_hotKeys.Unregister(id);
                id = 0;
            }
        });
}

} // namespace brambell
