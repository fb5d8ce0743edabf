// Enter on a song row → playback started, in the real shell over libmpv on the
// null output, against the demo service in this process; beside it the mpv
// command with the null output opening the same play address, until it reports
// that playback started. Medians of RUNS each, in one run.
//
//   QT_QPA_PLATFORM=offscreen bench_player [RUNS]

#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/player_controller.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "app/shell.h"
#include "demo_server.h"
#include "runtime/ini_store.h"
#include "runtime/mpv_audio_library.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace brambell;
using Clock = std::chrono::steady_clock;

class NoSpeech : public SpeechLibrary {
  public:
    int InitTTS(int) override { return 0; }
    int GetVoiceCount() override { return 0; }
    void SetParam(int, int) override {}
    void Speak(const std::u16string&) override {}
    int WaveOutDeviceCount() override { return 0; }
};

// Spins the Qt event loop in 1 ms slices until `done` holds or `ms` pass, then tests `done` once
// more, so a condition that turns true right at the deadline still counts as success.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// Takes the vector by value, so sorting leaves the caller's copy alone. Empty gives 0. An even
// count averages the two middle values: {3,1,4,2} sorts to 1,2,3,4 and gives (2+3)/2 = 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Runs the mpv command on `url` and returns the milliseconds until it reports
// that playback started (its playing message), or -1.
double MpvCommandMs(const std::string& url) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    // The clock starts before fork, so the time includes starting the mpv process.
    const auto start = Clock::now();
    const pid_t pid = fork();
    // Child: stdout goes to the pipe's write end, both original ends are closed, and mpv replaces
    // the process. Exit code 127 means exec failed.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("mpv", "mpv", "--no-config", "--no-video", "--ao=null", "--quiet",
               "--term-playing-msg=PLAYBACK-STARTED", url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end, so read returns 0 once the child exits instead of waiting
    // forever.
    close(out[1]);
    std::string seen;
    char buf[256];
    double ms = -1;
    while (true) {
        pollfd p{out[0], POLLIN, 0};
        // Each wait lasts up to 5 s. Output builds up in `seen` because the marker can arrive
        // split across two reads.
        if (poll(&p, 1, 5000) <= 0)
            break; // no word within 5 s
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("PLAYBACK-STARTED") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    // Stops mpv whether or not the marker came, then reaps it so no zombie is left.
    kill(pid, SIGTERM);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, which is raised to 1 run. Without an argument
    // there are 15 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QApplication app(argc, argv);
    // libmpv needs LC_NUMERIC set to "C", and QApplication sets the locale from the environment,
    // so this must come after the application object.
    std::setlocale(LC_NUMERIC, "C");

    demo::DemoServiceConfig config;
    // Port 0 lets bind pick a free port and return it.
    config.port = 0;
    config.mediaDir = BRAMBELL_DEMO_MEDIA_DIR;
    demo::DemoServer server(config);
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QTemporaryDir dir;
    const std::filesystem::path programDir = std::filesystem::path(dir.path().toStdString()) / "program";
    std::filesystem::create_directory(programDir);
    // Sets up the program directory the shell reads: an executable update script that does
    // nothing, and one ini entry.
    std::ofstream(programDir / "update") << "#!/bin/sh\n";
    std::filesystem::permissions(programDir / "update", std::filesystem::perms::owner_all);
    (void)IniWrite(programDir / "brbl.ini", "update", "alert", "1");
    setenv("BRAMBELL_INFO_SERVER", "127.0.0.1:1", 1);
    // Points the shell's service address and key at the demo server running in this process.
    setenv("BRAMBELL_SERVICE_URL", base.c_str(), 1);
    setenv("BRAMBELL_SERVICE_KEY", config.key.c_str(), 1);
    // Swallows message boxes so no dialog blocks the run.
    SetMessageBoxHookForTesting([](const Text&, const Text&) {});

    // The inner scope destroys the shell before the server stops and its thread is joined.
    int code = 0;
    {
        ShellOptions options;
        options.programDir = programDir;
        options.downloadFolder = std::filesystem::path(dir.path().toStdString()) / "Brambell";
        options.speech = std::make_shared<NoSpeech>();
        options.enforceSingleInstance = [](const std::string&) {};
        options.openUrl = [](const QUrl&) { return true; };
        MpvOptions mpv;
        // The shell's mpv also uses the null audio output, matching the command-line mpv.
        mpv.properties = {{"ao", "null"}};
        options.audio = CreateMpvAudioLibrary(std::move(mpv));
        Shell shell(std::move(options));
        shell.prepare();
        if (!shell.loadMainWindow())
            return 1;
        auto* player = dynamic_cast<PlayerController*>(&shell.player());
        MainWindow* w = shell.mainWindow();
        SearchController& search = shell.bindings()->search();
        w->keywordBox()->setEditText(QStringLiteral("的"));
        QTest::keyClick(w->keywordBox(), Qt::Key_Return);
        // At least 3 play keys are needed because the loop cycles through rows 0..2.
        if (!WaitUntil([&] { return player->engineReady() && search.playKeyList().size() >= 3; }, 10000)) {
            std::fprintf(stderr, "no search result or no engine\n");
            code = 1;
        }

        std::vector<double> enter;
        std::vector<double> command;
        // The loop runs runs+1 times, and the first pass is dropped as warm-up. `i % 3` changes
        // the row each time, so every Enter starts a different song than the one before.
        for (int i = 0; code == 0 && i < runs + 1; ++i) {
            const int row = i % 3;
            ResultList* list = w->resultList();
            list->setFocus();
            list->setCurrentRow(row);
            QCoreApplication::processEvents();
            // The handle from before Enter is recorded. Playback counts as started only when the
            // player is not busy and holds a new, nonzero handle.
            const StreamHandle before = player->playerState().handle;
            const auto start = Clock::now();
            QTest::keyClick(list, Qt::Key_Return);
            if (!WaitUntil(
                    [&] {
                        return !player->busy() && player->playerState().handle != 0 &&
                               player->playerState().handle != before;
                    },
                    10000)) {
                std::fprintf(stderr, "Enter did not start playback\n");
                code = 1;
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const std::string address = player->playerState().playAddress;
            // The mpv command is timed right after each Enter, on the same address, so the two
            // measurements alternate. A -1 (no marker within 5 s) is left out of the command
            // median only.
            const double cmd = MpvCommandMs(address);
            if (i == 0)
                continue; // warm-up
            enter.push_back(ms);
            if (cmd >= 0)
                command.push_back(cmd);
        }
        if (code == 0) {
            const double a = Median(enter);
            const double b = Median(command);
            std::printf("runs %d\n", runs);
            std::printf("enter_to_playback_ms_median %.2f\n", a);
            std::printf("mpv_command_to_playback_ms_median %.2f\n", b);
            // The ratio is printed as 0 when the command median is 0, which happens when no
            // command run reported playback.
            std::printf("ratio_enter_over_command %.3f\n", b > 0 ? a / b : 0.0);
        }
        w->close();
    }
    server.stop();
    serving.join();
    return code;
}
