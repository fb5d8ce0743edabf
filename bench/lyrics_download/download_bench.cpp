// A 200 MB download through the menu path (the "下载" entry's controller: address
// request, task, transfer into the download folder) beside `curl -o` of the same
// media address, from one local server in the same run. Prints the best of three
// rounds of each and the ratio of their speeds (goal: at least 0.95). The transfer
// alone (DownloadToFile on the same address) is timed too, to tell the controller's
// share from the transfer's.
#include "app/download_controller.h"
#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "web/download_to_file.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <thread>
#include <unistd.h>

using namespace brambell;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 200 MiB, written as 200 whole 1 MiB blocks. Every size check compares against this value, so it
// must stay a multiple of the block size.
constexpr std::size_t kMediaBytes = 200u * 1024 * 1024;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller already chose.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SetFeedbackSoundHookForTesting([](FeedbackSound) {});
    // The message box hook only reports to stderr, so a failure message does not block the run
    // waiting for a click.
    SetMessageBoxHookForTesting(
        [](const Text& text, const Text&) { std::fprintf(stderr, "message shown\n"); });

    // The process id in the folder name keeps parallel runs from sharing files.
    const fs::path root =
        fs::temp_directory_path() / ("brambell-download-bench-" + std::to_string(::getpid()));
    const fs::path media = root / "media", folder = root / "Brambell";
    fs::create_directories(media);
    fs::create_directories(folder);
    {
        std::ofstream out(media / "1.flac", std::ios::binary);
        std::string block(1 << 20, '\0');
        // A patterned block rather than a uniform one. It is written 200 times to make the media
        // file.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 % 251);
        for (std::size_t i = 0; i < kMediaBytes / block.size(); ++i)
            out.write(block.data(), long(block.size()));
    }

    httplib::Server server;
    // The port is bound first, because the /api/ handler needs base to answer with the media
    // address.
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.set_mount_point("/media", media.string());
    // A qq search request gets a one-song answer with a lossless media id. Every other request
    // gets the media address as plain text, which serves as the download controller's address
    // request.
    server.Get("/api/", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("type") == "qq")
            res.set_content(
                R"({"data":[{"name":"song","desc":"d","pay":1,"singer":"s","id":1,"time":1,"album":"a",)"
                R"("pic":"p","url_lrc":"l","url":"http://x/?mid=M1&media_mid=MM1"}]})",
                "application/json");
        else
            res.set_content(base + "/media/1.flac", "text/plain");
    });
    // listen_after_bind blocks, so the server runs on its own thread while the UI thread drives
    // the controllers.
    std::thread serving([&] { server.listen_after_bind(); });

    AppState state;
    state.programDir = root;
    state.serviceBaseUrl = base;
    state.serviceKey = "k";
    QWidget window;
    auto* keywordBox = new QComboBox(&window);
    keywordBox->setEditable(true);
    auto* sourceBox = new QComboBox(&window);
    sourceBox->addItems({"kw", "kg", "qq", "wyy"});
    // Index 2 selects qq, so the search hits the handler's qq branch.
    sourceBox->setCurrentIndex(2);
    auto* list = new ResultList(&window);
    auto* timer = new QTimer(&window);
    auto* menu = new QMenu(&window);
    TaskRunner tasks;
    SearchController search({&window, keywordBox, sourceBox, list, timer, menu}, state, tasks, [] {});
    DownloadController downloads(search, state, tasks, &window, folder);
    keywordBox->setEditText("x");
    search.keywordBoxKey(13);
    // Pumps events until the search result arrives. The 50 ms bound lets the loop recheck the
    // condition even when no event comes.
    while (search.playKeyList().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The download acts on the current row, so the single result row is selected first.
    list->setCurrentRow(0);

    double bestMenu = 1e9, bestCurl = 1e9, bestBare = 1e9;
    bool ok = true;
    // The file name the controller is expected to write for the single row. All three outputs are
    // checked against kMediaBytes.
    const fs::path menuOut = folder / "song，歌手：s.flac";
    const std::string curlOut = (root / "curl.flac").string(), bareOut = (root / "bare.flac").string();
    // Keeps the shortest duration seen and passes the run's own success value through.
    const auto timed = [](double& best, const std::function<bool()>& run) {
        const auto start = Clock::now();
        const bool done = run();
        best = std::min(best, seconds(Clock::now() - start));
        return done;
    };
    const std::function<bool()> runs[] = {
        [&] {
            return timed(bestCurl,
                         [&] {
                             // This timing includes starting the curl process. Success needs exit
                             // status 0 and a file of the full size.
                             const std::string command =
                                 "curl -s -o '" + curlOut + "' '" + base + "/media/1.flac'";
                             return std::system(command.c_str()) == 0;
                         }) &&
                   fs::file_size(curlOut) == kMediaBytes;
        },
        [&] {
            return timed(bestBare, [&] { return DownloadToFile(base + "/media/1.flac", bareOut); }) &&
                   fs::file_size(bareOut) == kMediaBytes;
        },
        [&] {
            bool saved = false;
            // The UI thread sleeps in its event loop meanwhile, as in the program.
            QEventLoop loop;
            const QMetaObject::Connection c =
                QObject::connect(&downloads, &DownloadController::finished, [&](bool s) {
                    saved = s;
                    loop.quit();
                });
            // The nested event loop runs inside the timing, so the measurement lasts from the menu
            // action until finished is emitted.
            timed(bestMenu, [&] {
                downloads.download(DownloadChoice::LosslessFlac);
                loop.exec();
                return saved;
            });
            QObject::disconnect(c);
            return saved && fs::file_size(menuOut) == kMediaBytes;
        },
    };
    // Each round in another order, each copy removed before the next transfer: the
    // file system's write-back of earlier copies weighs on whichever comes later.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3; ++k) {
            // The run is called before && ok, so every transfer still runs after an earlier one
            // has failed.
            ok = runs[(round + k) % 3]() && ok;
            // All three outputs are removed whichever ran, so no copy is left to collide with the
            // next round.
            for (const fs::path& p : {menuOut, fs::path(curlOut), fs::path(bareOut)})
                fs::remove(p);
            ::sync();
        }
    }
    const double mb = double(kMediaBytes) / (1024 * 1024);
    std::printf("200 MB over loopback, best of 3\n");
    std::printf("  menu path (address + transfer): %7.3f s  %8.1f MB/s\n", bestMenu, mb / bestMenu);
    std::printf("  DownloadToFile alone:           %7.3f s  %8.1f MB/s\n", bestBare, mb / bestBare);
    std::printf("  curl -o (transfer only):        %7.3f s  %8.1f MB/s\n", bestCurl, mb / bestCurl);
    // Dividing curl's time by the menu path's time gives the menu's speed relative to curl's. For
    // example, 1.00 s against 1.05 s gives 0.952.
    std::printf("  speed ratio menu/curl: %.3f (goal >= 0.95)%s\n", bestCurl / bestMenu,
                ok ? "" : "  TRANSFER FAILED");

    // Tasks are shut down, waiting up to five seconds, before the server stops and the folder is
    // removed.
    tasks.Shutdown(std::chrono::seconds(5));
    server.stop();
    serving.join();
    fs::remove_all(root);
    return ok ? 0 : 1;
}
