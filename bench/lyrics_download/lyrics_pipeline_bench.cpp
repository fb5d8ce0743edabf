// The lyrics window's text steps on a 2,000-line answer and on 1 MB answers made to
// be slow: no time tags, tags without the line escape, empty tagged lines whose
// remnants run on, and remnants with no tag end after them. Prints milliseconds per
// answer (best of five); the goal is 50 ms.
#include "player/lyrics_pipeline.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace brambell;

namespace {

double bestMs(const Text& answer, std::size_t* shownBytes) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const ShownLyrics shown = ShowLyrics(answer);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        *shownBytes = shown.text.size();
    }
    return best;
}

Text repeatTo(const Text& unit, std::size_t size) {
    Text out;
    while (out.size() + unit.size() <= size)
        out += unit;
    return out;
}

} // namespace

int main() {
    constexpr std::size_t kMiB = 1 << 20;
    Text lines = "{\"code\":200,\"lrc\":\"";
    for (int i = 0; i < 2000; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "[%02d:%02d.%02d]", i / 3000, (i / 50) % 60, i % 100);
        lines += tag + std::string("line ") + std::to_string(i) + " of the song\\n";
    }
    lines += "\"}";
    const struct {
        const char* name;
        Text answer;
    } cases[] = {
        {"2,000 tagged lines", lines},
        {"1 MB, no time tags", repeatTo("plain words\\n", kMiB)},
        {"1 MB, tags without the escape", repeatTo("[00:01.00]words and more words\n", kMiB)},
        {"1 MB, tags, one escape at the end", repeatTo("[00:01.00]words ", kMiB) + "\\n"},
        {"1 MB, empty tagged lines", repeatTo("[1.2.3]\\nabc", kMiB)},
        {"1 MB, brackets and escapes only", repeatTo("[1]\\n", kMiB)},
        {"1 MB, remnants without a tag end", repeatTo("[1.2.3]\\nabc\\nxyz", kMiB)},
    };
    std::printf("%-36s %10s %10s %12s\n", "answer", "bytes", "ms", "shown bytes");
    for (const auto& c : cases) {
        std::size_t shown = 0;
        const double ms = bestMs(c.answer, &shown);
        std::printf("%-36s %10zu %10.2f %12zu%s\n", c.name, c.answer.size(), ms, shown,
                    ms > 50 ? "  OVER 50 ms" : "");
    }
    return 0;
}
