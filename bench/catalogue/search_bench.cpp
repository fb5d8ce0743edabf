// Time from Enter in the keyword box to the result rows in the list, against the
// demo service on 127.0.0.1, beside two references fetching the very same address:
// the curl tool (a process per fetch) and libcurl in-process (the bare exchange).
// Prints medians and the client's overhead; asserts nothing.
#include "app/feedback_sounds.h"
#include "app/message_box.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "catalogue/search_worker.h"
#include "demo_server.h"
#include "runtime/codepage.h"
#include "runtime/task_runner.h"
#include "web/text_encoding.h"
#include "web/web_request.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <thread>
#include <vector>

using namespace brambell;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock duration into fractional milliseconds, so sub-millisecond handler times
// still show.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the upper middle element after sorting and does not average the two middle ones. For 50
// rounds it returns index 25 of the sorted values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// libcurl's write callback. Returning size * n tells libcurl that every byte was consumed, so the
// body is thrown away and no storage cost enters the libcurl timing.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any platform the caller already set, so offscreen is only the
    // default.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Rounds that are measured; three warm-up rounds are added on top of these.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;

    demo::DemoServiceConfig config;
    // Port 0 lets the system pick a free port. bind() returns the port actually used, and the
    // service base URL is built from it.
    config.port = 0;
    demo::DemoServer service(config);
    const int port = service.bind();
    // The demo service runs on its own thread while the UI thread drives the controller and pumps
    // events.
    std::thread serving([&] { service.run(); });

    AppState state;
    state.programDir = std::filesystem::temp_directory_path() / "brambell-search-bench";
    std::filesystem::create_directories(state.programDir);
    state.serviceBaseUrl = "http://127.0.0.1:" + std::to_string(port);
    state.serviceKey = config.key;

    QWidget window;
    auto* keywordBox = new QComboBox(&window);
    keywordBox->setEditable(true);
    auto* sourceBox = new QComboBox(&window);
    sourceBox->addItems({"kw", "kg", "qq", "wyy"});
    auto* list = new ResultList(&window);
    auto* timer = new QTimer(&window);
    auto* menu = new QMenu(&window);
    // Both hooks are silenced so that no sound and no modal message box stalls a round.
    SetFeedbackSoundHookForTesting([](FeedbackSound) {});
    SetMessageBoxHookForTesting([](const Text&, const Text&) {});
    TaskRunner tasks; // outlives the controller
    SearchController controller({&window, keywordBox, sourceBox, list, timer, menu}, state, tasks, [] {});
    keywordBox->setEditText(QString::fromUtf8("的"));

    std::vector<double> client, tool, libcurl, request, parse, handler;
    for (int i = 0; i < rounds + 3; ++i) { // the first rounds warm up
        // Cycles through the four platforms, so each platform's pattern and answer shape is
        // measured over the rounds.
        sourceBox->setCurrentIndex(i % 4);
        const auto t0 = Clock::now();
        // Simulates Enter in the keyword box. The handler returns as soon as the worker is
        // started, so tk - t0 is the handler's own cost only.
        controller.keywordBoxKey(13);
        const auto tk = Clock::now();
        // Blocks in the event loop until the worker's result reaches the list, so t1 - t0 covers
        // request, decode, parse and row filling.
        while (list->count() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto t1 = Clock::now();
        const std::string url = controller.searchState().lastSearchUrl; // ASCII: the keyword is escaped

        // The address is wrapped in single quotes for the shell. This timing includes starting a
        // curl process every round.
        const std::string command = "curl -s -o /dev/null '" + url + "'";
        const auto t2 = Clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "curl failed\n");
        const auto t3 = Clock::now();

        // Only curl_easy_perform lies between t4 and t5; handle setup and cleanup fall outside the
        // measurement.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        const auto t4 = Clock::now();
        curl_easy_perform(easy);
        const auto t5 = Clock::now();
        curl_easy_cleanup(easy);

        // The worker's two halves on their own: the request, then decode and parse.
        const auto t6 = Clock::now();
        const Bytes body = WebRequest(url);
        const auto t7 = Clock::now();
        // Reruns the worker's steps directly on the same address, split at the request, so network
        // time and parse time can be told apart.
        const SearchResult parsed = BuildSearchResult(DecodeResponseText(body), i % 4, 1);
        const auto t8 = Clock::now();
        // The demo answer is expected to give 21 rows. Any other count is reported, but the round
        // still counts.
        if (parsed.rows.size() != 21)
            std::fprintf(stderr, "unexpected rows: %zu\n", parsed.rows.size());
        // The first three rounds only warm up connections and caches, and are left out of every
        // median.
        if (i < 3)
            continue;
        request.push_back(ms(t7 - t6));
        handler.push_back(ms(tk - t0));
        parse.push_back(ms(t8 - t7));
        client.push_back(ms(t1 - t0));
        tool.push_back(ms(t3 - t2));
        libcurl.push_back(ms(t5 - t4));
    }
    const double c = median(client), t = median(tool), l = median(libcurl);
    std::printf("search Enter -> %d rows shown, %d rounds over four platforms (medians)\n", list->count(),
                rounds);
    std::printf("  brambell (request, decode, parse, rows)  %8.3f ms\n", c);
    std::printf("  curl tool, same address                  %8.3f ms   ratio brambell/curl    %.2f\n", t,
                c / t);
    std::printf("  libcurl in-process, same address         %8.3f ms   ratio brambell/libcurl %.2f\n", l,
                c / l);
    // The overhead is the client's median minus the bare libcurl exchange's median over the same
    // address.
    std::printf("  client overhead over the bare exchange   %8.3f ms\n", c - l);
    std::printf("  Enter handler itself (keyword saved to brbl.ini, worker started) %.3f ms\n",
                median(handler));
    std::printf("  of which: WebRequest alone               %8.3f ms, decode + parse + paging rows %.3f ms\n",
                median(request), median(parse));

    // stop() ends run() on the serving thread, and join() then waits for that thread before the
    // temporary program folder is removed.
    service.stop();
    serving.join();
    std::filesystem::remove_all(state.programDir);
    curl_global_cleanup();
    return 0;
}
