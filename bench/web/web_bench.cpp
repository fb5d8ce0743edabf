// Throughput of DownloadToFile beside `curl -o`, and the cost of small WebRequest calls
// beside plain libcurl easy requests, against a local cpp-httplib server in one run.
//
//   bench_web [megabytes=200] [requests=200]

#include "web/download_to_file.h"
#include "web/web_request.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed wall time since `start`, in seconds as a double.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// libcurl write callback that reports every byte as consumed, so the transfer succeeds while the
// body is thrown away.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 200;
    namespace fs = std::filesystem;

    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
    // passed.
    std::string pattern = (fs::temp_directory_path() / "brambell-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    const fs::path served = dir / "served";
    fs::create_directory(served);
    {
        std::ofstream out(served / "big.bin", std::ios::binary);
        // Fills one 1 MiB block with a repeating byte pattern and writes it `megabytes` times, so
        // the file is exactly megabytes × 1,048,576 bytes.
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (long i = 0; i < megabytes; ++i)
            out.write(block.data(), std::streamsize(block.size()));
    }

    httplib::Server server;
    server.set_mount_point("/files", served.string());
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("small answer", "text/plain");
    });
    // Binds a free loopback port and serves on a thread. The wait loop keeps the first request
    // from racing the server's start.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // Download: alternate the two, five rounds each, best of each (the machine is shared).
    const std::string bigUrl = base + "/files/big.bin";
    // Byte count used for the rates. The default 200 gives 209,715,200 bytes, and MB/s divides by
    // 1e6.
    const double bytes = double(megabytes) * (1 << 20);
    double ours = 1e9, theirs = 1e9;
    bool ok = true;
    // Each round downloads with both tools. `ok` needs both transfers to succeed and the two file
    // sizes to match. Both files are deleted so the next round starts from nothing.
    for (int round = 0; round < 5; ++round) {
        const fs::path a = dir / "ours.bin", b = dir / "curl.bin";
        auto start = Clock::now();
        ok &= brambell::DownloadToFile(bigUrl, a.string());
        ours = std::min(ours, secondsSince(start));
        start = Clock::now();
        // curl runs through the shell, with the path and URL in single quotes.
        ok &= std::system(("curl -s -o '" + b.string() + "' '" + bigUrl + "'").c_str()) == 0;
        theirs = std::min(theirs, secondsSince(start));
        ok &= fs::file_size(a) == fs::file_size(b);
        fs::remove(a);
        fs::remove(b);
    }
    std::printf(
        "download %ld MB: DownloadToFile %.0f MB/s (%.3f s), curl -o %.0f MB/s (%.3f s), ratio %.2f%s\n",
        megabytes, bytes / ours / 1e6, ours, bytes / theirs / 1e6, theirs, theirs / ours,
        ok ? "" : " [FAILED TRANSFER]");

    // Small requests, one new connection each; five rounds alternating, best of each.
    const std::string smallUrl = base + "/small";
    (void)brambell::WebRequest(smallUrl); // warm-up: curl_global_init, resolver
    double oursSmall = 1e9, theirsSmall = 1e9;
    std::size_t got = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        // `got` is reset each round. The check compares it with requests × 12, the length of
        // "small answer".
        got = 0;
        for (int i = 0; i < requests; ++i)
            got += brambell::WebRequest(smallUrl).size();
        oursSmall = std::min(oursSmall, secondsSince(start));
        start = Clock::now();
        for (int i = 0; i < requests; ++i) {
            // Each request gets a fresh easy handle and is cleaned up straight away. NOSIGNAL
            // keeps libcurl from using signals.
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, smallUrl.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
            curl_easy_perform(easy);
            curl_easy_cleanup(easy);
        }
        theirsSmall = std::min(theirsSmall, secondsSince(start));
    }
    std::printf("%d small requests: WebRequest %.3f ms each, curl easy %.3f ms each, ratio %.2f%s\n",
                requests, oursSmall * 1000 / requests, theirsSmall * 1000 / requests, theirsSmall / oursSmall,
                got == std::size_t(requests) * 12 ? "" : " [SHORT ANSWERS]");

    // Stops the server, joins its thread, and removes the temporary files.
    server.stop();
    thread.join();
    fs::remove_all(dir);
    // The exit status reflects only the download transfers. Short small answers are flagged in the
    // output alone.
    return ok ? 0 : 1;
}
