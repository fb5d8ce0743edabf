#include "app/shell.h"

#include "app/download_controller.h"
#include "app/event_bindings.h"
#include "app/feedback_sounds.h"
#include "app/info_server.h"
#include "app/log_categories.h"
#include "app/lyrics_controller.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/player_controller.h"
#include "app/qt_text.h"
#include "app/single_instance.h"
#include "app/speech_announcer.h"
#include "app/update_log_window.h"
#include "runtime/mpv_audio_library.h"
#include "runtime/qt/global_hot_keys.h"
#include "runtime/qt/log_forwarding.h"
#include "web/text_encoding.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <clocale>
#include <cstdlib>
#include <system_error>

namespace brambell {

namespace {

// Leading decimal digits; absent or non-numeric text gives 0.
int LeadingInt(const Text& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0x7fffffff)
            return 0x7fffffff;
    }
    return static_cast<int>(value);
}

} // namespace

Shell::Shell(ShellOptions options) : m_options(std::move(options)) {
    m_state.programDir = m_options.programDir;
    m_state.exeName = m_options.exeName;
    if (m_options.downloadFolder.empty())
        m_options.downloadFolder = DefaultDownloadFolder();
    if (!m_options.openUrl)
        m_options.openUrl = DesktopUrlOpener();
    if (!m_options.enforceSingleInstance)
        m_options.enforceSingleInstance = [](const std::string& name) { EnforceSingleInstance(name); };
    m_tasks = std::make_unique<TaskRunner>();
    if (m_options.player) {
        m_player = std::move(m_options.player);
    } else {
        std::shared_ptr<AudioLibrary> audio = m_options.audio;
        if (!audio) {
            // libmpv reads numbers with the C locale only; QApplication has set the
            // environment's.
            std::setlocale(LC_NUMERIC, "C");
            MpvOptions mpv;
            mpv.onBindFailure = ReportMissingLibraryEntry;
            audio = CreateMpvAudioLibrary(std::move(mpv));
        }
        PlayerController::Options player;
        player.say = [this](const Text& text) { m_speech->SpeechSay(text); };
        m_player = std::make_unique<PlayerController>(*m_tasks, m_state, std::move(audio), std::move(player));
    }
    m_speech = std::make_unique<SpeechAnnouncer>(
        m_options.speech ? m_options.speech : CreateSystemSpeechLibrary(), m_tasks.get());
}

Shell::~Shell() {
    // No task outlives what it reports to. Running downloads stop, leaving no
    // partial file.
    stopTasks();
    m_downloads.reset();
    m_lyrics.reset();
    // Bindings first: their filters and callbacks point into the window.
    m_bindings.reset();
    m_hotKeys.reset();
    m_window.reset();
}

void Shell::prepare() {
    LoadServiceConfig(m_state);
    TextCodePage = 936;
    m_speech->SpeechInit();
}

bool Shell::loadMainWindow() {
    m_window = std::make_unique<MainWindow>();
    m_hotKeys = std::make_unique<GlobalHotKeys>(m_window.get());
    m_bindings = std::make_unique<EventBindings>(*m_window, m_state, *m_player, *m_hotKeys,
                                                 m_options.downloadFolder, m_options.openUrl, *m_tasks);
    m_player->attachWindow(*m_window, m_bindings->search());
    m_window->setClosingHandler([this] { MainWindowClosing(); });
    m_lyrics = std::make_unique<LyricsController>(m_bindings->search(), m_state, *m_tasks);
    m_downloads = std::make_unique<DownloadController>(m_bindings->search(), m_state, *m_tasks,
                                                       m_window.get(), m_options.downloadFolder);
    // A player of a test's own handles "查看歌词" and "下载" itself.
    if (auto* controller = dynamic_cast<PlayerController*>(m_player.get())) {
        controller->onShowLyrics = [this] { m_lyrics->open(); };
        controller->onDownload = [this](DownloadChoice choice) { m_downloads->download(choice); };
    }
    if (!MainWindowCreated())
        return false;
    m_window->show();
    m_window->activateWindow();
    m_window->keywordBox()->setFocus(Qt::OtherFocusReason);
    return true;
}

bool Shell::RequiredComponentCheck() {
    if (UpdaterPresent(m_state)) {
        LaunchUpdater(m_state);
        return true;
    }
    ShowInformation(nullptr, GbkText("缺少必要组件，程序退出！"), GbkText("温馨提示："));
    return false;
}

bool Shell::MainWindowCreated() {
    m_state.versionText = ReadSetting(m_state, "update", "up");
    m_options.enforceSingleInstance(m_state.exeName);
    if (!RequiredComponentCheck())
        return false;
    m_player->initAudioEngine();
    m_state.outputDeviceNumber = 1;
    m_speech->SpeechSetParameter(1, 90);
    m_player->restart = false;
    m_player->volume = 0.8f;
    // The file name is the file system's (UTF-8); the settings file holds GBK.
    WriteSetting(m_state, "update", "name", FromQString(QString::fromStdString(m_state.exeName)));

    if (LeadingInt(ReadSetting(m_state, "update", "alert")) == 0) {
        const InfoServerAddress server = InfoServer();
        UpdateLogWindow log(m_state, server.host, server.port);
        log.exec(); // the rest of start-up waits until it is closed
    }

    QComboBox* keywordBox = m_window->keywordBox();
    keywordBox->setFocus(Qt::OtherFocusReason);
    m_window->hideControlBox();
    keywordBox->setEditText(ToQString(ReadSetting(m_state, GbkText("关键词"), "1")));
    m_state.baseTitle = "Brambell_" + m_state.versionText;
    m_window->setWindowTitle(ToQString(m_state.baseTitle));
    CreateDownloadFolder(m_options.downloadFolder);
    // The search page starts at 1 in the search controller's own state.
    // An index outside the four platforms (a hand-edited file) starts on the first
    // one: an empty selection would be saved back as -1 and searches nothing.
    QComboBox* sourceBox = m_window->sourceBox();
    const int source = LeadingInt(ReadSetting(m_state, GbkText("来源"), "1"));
    sourceBox->setCurrentIndex(source >= 0 && source < sourceBox->count() ? source : 0);
    if (QLineEdit* edit = keywordBox->lineEdit()) {
        edit->deselect();
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
    m_bindings->registerGlobalHotKeys();
    return true;
}

void Shell::MainWindowClosing() {
    WriteSetting(m_state, GbkText("来源"), "1", std::to_string(m_window->sourceBox()->currentIndex()));
    m_player->freeAudioEngine();
    stopTasks();
}

bool Shell::stopTasks() {
    if (m_tasks->Shutdown(kQuitBound))
        return true;
    qCWarning(LogShell()) << m_tasks->Running() << "background task(s) still running" << kQuitBound.count()
                          << "ms after the stop; waiting for them";
    return false;
}

int StartUp(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallLogForwarding();
    const FeedbackSoundPreload soundPreload; // joined before the application goes
    // The program ends when the main window closes, not when the last visible
    // window goes (the main window may be hidden while the lyrics window closes).
    QApplication::setQuitOnLastWindowClosed(false);
    ShellOptions options;
    const QString exe = QCoreApplication::applicationFilePath();
    options.programDir = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    options.exeName = QFileInfo(exe).fileName().toStdString();
    Shell shell(std::move(options));
    shell.prepare();
    if (!shell.loadMainWindow())
        return 1;
    QObject::connect(shell.mainWindow(), &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return app.exec();
}

} // namespace brambell
