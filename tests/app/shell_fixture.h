/*
 * Gives each test a fresh temporary program folder and a Shell built from options whose player,
 * speech, single-instance check and URL opener are replaced by recorders, while message boxes and
 * feedback sounds are routed into fixture vectors through global hooks. Tests write settings
 * through setIni, call startUp to build and load the main window, and then inspect the recorded
 * vectors. TearDown destroys the shell before clearing the hooks.
 */
#pragma once
// A program folder of its own for each test, a recording player, and hooks for
// message boxes, feedback sounds and opened files. The update-log server is a
// refused port unless a test sets another.

#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/recording_player.h"
#include "app/shell.h"
#include "runtime/ini_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace brambell::test {

// Speech that is never available: every speech operation does nothing.
class NoSpeech : public SpeechLibrary {
  public:
    int InitTTS(int) override { return 0; }
    int GetVoiceCount() override { return 0; }
    void SetParam(int, int) override {}
    void Speak(const std::u16string&) override {}
    int WaveOutDeviceCount() override { return 0; }
};

// Runs the event loop until `done` holds or `ms` passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    // done is checked once more after the loop, so a condition that turned true during the last
    // wait still counts; qWait lets queued events and timers run between checks.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Returns the first visible top-level widget with that object name, or null; hidden windows are
// skipped, so a closed window is not found again.
inline QWidget* TopLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // ASSERT returns from SetUp, so no path is built on a folder that could not be made.
        ASSERT_TRUE(m_dir.isValid());
        programDir = std::filesystem::path(m_dir.path().toStdString()) / "program";
        // The download folder is only a path here; it is not created.
        downloadFolder = std::filesystem::path(m_dir.path().toStdString()) / "Brambell";
        std::filesystem::create_directory(programDir);
        setenv("BRAMBELL_INFO_SERVER", "127.0.0.1:1", 1);
        SetMessageBoxHook(
            [this](const Text& text, const Text& caption) { messages.emplace_back(text, caption); });
        SetFeedbackSoundHookForTesting([this](FeedbackSound s) { sounds.push_back(s); });
    }

    // The shell goes before the hooks are cleared, so a message or sound raised while it is
    // destroyed still lands in this fixture.
    void TearDown() override {
        shell.reset();
        SetMessageBoxHookForTesting({});
        SetFeedbackSoundHookForTesting({});
    }

    static void SetMessageBoxHook(MessageBoxHook hook) { SetMessageBoxHookForTesting(std::move(hook)); }

    // An updater that leaves a mark beside itself when it runs.
    void writeUpdater() {
        const auto path = programDir / "update";
        // The script touches updater-ran in its own folder; updaterRan checks for that file.
        std::ofstream(path) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/updater-ran\"\n";
        // owner_all replaces the permissions, making the script executable by its owner only.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    [[nodiscard]] bool updaterRan() const { return std::filesystem::exists(programDir / "updater-ran"); }

    std::filesystem::path settings() const { return programDir / "brbl.ini"; }
    // Section and value go through GbkText; the key is passed as given.
    Text ini(const char* section, const char* key) const {
        return IniRead(settings(), GbkText(section), key);
    }
    void setIni(const char* section, const char* key, const char* value) {
        ASSERT_TRUE(IniWrite(settings(), GbkText(section), key, GbkText(value)));
    }

    // player keeps a raw pointer to the RecordingPlayer whose ownership moves into the shell, so
    // it is valid only while shell lives.
    Shell& makeShell() {
        ShellOptions options;
        options.programDir = programDir;
        options.exeName = "brambell";
        options.downloadFolder = downloadFolder;
        options.speech = std::make_shared<NoSpeech>();
        auto recording = std::make_unique<RecordingPlayer>();
        player = recording.get();
        options.player = std::move(recording);
        options.enforceSingleInstance = [this](const std::string& name) {
            singleInstanceNames.push_back(name);
        };
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        shell = std::make_unique<Shell>(std::move(options));
        shell->prepare();
        return *shell;
    }

    // Starts up; when the update-log window shows, `whileLogOpen` runs and the
    // window is closed. Returns whether the start-up went through.
    bool startUp(const std::function<void(QWidget* log)>& whileLogOpen = {}) {
        Shell& s = makeShell();
        // A polling timer rather than a check after the call, so the log window is handled while
        // loadMainWindow runs; it stops after the first hit, so whileLogOpen runs at most once.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [this, poll, whileLogOpen] {
            if (QWidget* log = TopLevel(QStringLiteral("更新日志"))) {
                poll->stop();
                logShown = true;
                if (whileLogOpen)
                    whileLogOpen(log);
                log->close();
            }
        });
        poll->start(10);
        const bool ok = s.loadMainWindow();
        // Deleting the timer right after start-up ends the polling, so a log window shown later is
        // left to the test.
        delete poll;
        return ok;
    }

    QTemporaryDir m_dir;
    std::filesystem::path programDir;
    std::filesystem::path downloadFolder;
    std::unique_ptr<Shell> shell;
    RecordingPlayer* player = nullptr;
    bool logShown = false;
    std::vector<std::pair<Text, Text>> messages;
    std::vector<FeedbackSound> sounds;
    std::vector<QUrl> opened;
    std::vector<std::string> singleInstanceNames;
};

} // namespace brambell::test
