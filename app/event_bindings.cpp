#include "app/event_bindings.h"

#include "app/feedback_sounds.h"
#include "app/key_down_filter.h"
#include "app/main_window.h"
#include "app/player_actions.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "runtime/qt/global_hot_keys.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>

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

EventBindings::EventBindings(MainWindow& window, AppState& state, PlayerActions& player,
                             GlobalHotKeys& hotKeys, std::filesystem::path downloadFolder, UrlOpener openUrl,
                             TaskRunner& tasks)
    : m_window(window), m_state(state), m_player(player), m_hotKeys(hotKeys),
      m_downloadFolder(std::move(downloadFolder)), m_openUrl(std::move(openUrl)) {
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

    m_context.player = &m_player;
    m_context.toggleMainWindow = [this] { toggleMainWindow(); };
    m_context.hideMainWindow = [this] { hideMainWindow(); };
    m_context.searchKey = [this](KeyPlace place, int code) { searchKey(place, code); };
    m_dispatcher = std::make_unique<HotKeyDispatcher>(hotKeys, m_context);

    bindKeys();
    bindMenus();
    bindListFocus();

    connect(window.loopTimer(), &QTimer::timeout, this, [this] { m_player.loopTick(); });
}

EventBindings::~EventBindings() {
    // The filters live on the widgets, which may outlive this object; their
    // callbacks point here.
    m_dispatcher.reset();
    for (const QPointer<QObject>& filter : m_filters)
        delete filter.data();
}

void EventBindings::registerGlobalHotKeys() {
    m_dispatcher->registerKeys(KeyPlace::GlobalHotKey);
}

bool EventBindings::mainWindowShown() const {
    const QWidget* w = &m_window;
    // Where the hot keys are not global the window is minimised, not hidden.
    return m_hotKeys.isGlobal() ? w->isVisible() : w->isVisible() && !w->isMinimized();
}

void EventBindings::toggleMainWindow() {
    QWidget* w = &m_window;
    if (mainWindowShown()) {
        hideMainWindow();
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
    // Only a global Ctrl+E can bring a hidden window back (it has no close button
    // and no task-bar entry); with in-app keys a minimised one stays reachable
    // from the task bar and Alt+Tab.
    if (m_hotKeys.isGlobal())
        QMetaObject::invokeMethod(
            w, [w] { w->hide(); }, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            w, [w] { w->showMinimized(); }, Qt::QueuedConnection);
}

void EventBindings::bindKeys() {
    const auto filter = [this](QWidget* target, KeyPlace place) {
        m_filters << new KeyDownFilter(target, KeysAt(place),
                                       [this, place](int code) { RunKey(place, code, m_context); });
    };
    // The editable box holds the focus and hands keys to its line edit by a direct
    // call, past any filter there; the line edit can also have the focus itself.
    // A key consumed by one filter never reaches the other.
    filter(m_window.keywordBox(), KeyPlace::KeywordBox);
    if (QLineEdit* edit = m_window.keywordBox()->lineEdit())
        filter(edit, KeyPlace::KeywordBox);
    filter(m_window.sourceBox(), KeyPlace::SourceBox);
    filter(m_window.resultList(), KeyPlace::ResultList);
    connect(m_window.resultList(), &ResultList::currentRowChanged, this,
            [this] { m_search->currentRowChanged(); });
}

void EventBindings::searchKey(KeyPlace place, int code) {
    switch (place) {
    case KeyPlace::KeywordBox:
        m_search->keywordBoxKey(code);
        break;
    case KeyPlace::SourceBox:
        m_search->sourceBoxKey(code);
        break;
    case KeyPlace::ResultList:
        m_search->resultListKey(code);
        break;
    default:
        break;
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
    const DownloadChoice choices[] = {DownloadChoice::StandardMp3,  DownloadChoice::HighMp3,
                                      DownloadChoice::LosslessFlac, DownloadChoice::HiRes,
                                      DownloadChoice::Surround,     DownloadChoice::Master};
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
        m_window.resultList(), [this] { m_dispatcher->registerKeys(KeyPlace::ListHotKey); },
        [this] { m_dispatcher->unregisterKeys(KeyPlace::ListHotKey); });
}

} // namespace brambell
