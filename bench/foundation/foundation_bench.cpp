// Figures for the text layer:
//  - DecodeResponseText throughput beside one bare iconv(3) UTF-8 -> CP936 pass over the
//    same buffer (the reference), and their ratio;
//  - the time to find all matches of each search pattern in a 20-song answer, and in a
//    10 MB answer that matches nothing (both a near miss, where every song lacks only its
//    lyrics address, and plain filler text).

#include "runtime/codepage.h"
#include "runtime/regex_engine.h"
#include "web/text_encoding.h"

#include <chrono>
#include <cstdio>
#include <iconv.h>
#include <string>
#include <vector>

using namespace brambell;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds since t0 as a double, read from the steady clock.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Best of `runs` timings, in milliseconds.
template <class F> double bestOf(int runs, F&& f) {
    // Starts far above any real timing, so the first run always replaces it. With runs of 0 the
    // result stays 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, msSince(t0));
    }
    return best;
}

// A platform code paired with that platform's search pattern. The code also selects the song
// layout built for it.
struct Pattern {
    const char* code;
    Text pattern;
};

// One pattern per platform code. The kw, kg and qq patterns put '.' where the JSON has quotes and
// colons, so the lazy groups stretch over any characters between field names.
const Pattern kPatterns[] = {
    {"kw",
     R"P({.name.:.(.+?).,.singer.:.(.*?).,.pic.:.+?down=1&id=(\d+?).,.album.:.(.*?).,.id.:.(.+?),.url_lrc.:.(.+?).,)P"},
    {"kg",
     R"P(name.:.(.+?).,.+?],.singer.:.(.+?).,.album.:.(.+?).,.+?url_lrc.:.(.+?).,.+?url&(.+?&.+?&.+?)&.+?,)P"},
    {"qq",
     R"P(name.:.(.+?).,.desc.:.(.*?).,.+?,.singer.:.(.+?).,.id.:(\d+?),.+?.album.:.(.+?).,.+?,.+?url_lrc.:.(.+?).,.url.:.+?(mid=.+?&media_mid=.+?).})P"},
    {"wyy", R"P("id":(\d+).*?"name":"([^"]*).*?"album":"([^"]*).*?"singer":"([^"]*).*?"url_lrc":"([^"]*)")P"},
};

// One song object as the service writes it for a platform (UTF-8).
std::string song(const std::string& code, int n) {
    // The index goes into the title and the ids, so every song in an answer differs.
    const std::string i = std::to_string(n);
    const std::string title = "晴天" + i, singer = "周杰伦", album = "叶惠美";
    const std::string lrc = "http://127.0.0.1:8080/api/?type=lrc&id=" + i;
    // Each platform's layout orders its fields the way that platform's pattern expects. Any code
    // other than kw, kg or qq gets the wyy layout.
    if (code == "kw")
        return "{\"name\":\"" + title + "\",\"singer\":\"" + singer +
               "\",\"pic\":\"http://img.example/p?down=1&id=" + i + "\",\"album\":\"" + album +
               "\",\"id\":\"" + i + "\",\"url_lrc\":\"" + lrc +
               "\",\"url\":\"http://127.0.0.1:8080/api/?type=url&id=" + i + "\"}";
    if (code == "kg")
        return "{\"name\":\"" + title + "\",\"tags\":[\"pop\",\"zh\"],\"singer\":\"" + singer +
               "\",\"album\":\"" + album + "\",\"pic\":\"http://img.example/p.jpg\",\"url_lrc\":\"" + lrc +
               "\",\"url\":\"http://127.0.0.1:8080/api/?url&hash=H" + i + "&album_id=1&sid=" + i +
               "&shykey=k\",\"n\":1}";
    if (code == "qq")
        return "{\"name\":\"" + title + "\",\"desc\":\"\",\"pay\":1,\"singer\":\"" + singer +
               "\",\"id\":" + i + ",\"time\":200,\"album\":\"" + album +
               "\",\"pic\":\"http://img.example/p.jpg\",\"url_lrc\":\"" + lrc +
               "\",\"url\":\"http://127.0.0.1:8080/api/?mid=M" + i + "&media_mid=MM" + i + "\"}";
    return "{\"id\":" + i + ",\"name\":\"" + title + "\",\"album\":\"" + album + "\",\"singer\":\"" + singer +
           "\",\"url_lrc\":\"" + lrc + "\"}";
}

// The same object without its lyrics address: every other field is there and in order,
// so the lazy groups run on across the whole answer looking for "url_lrc".
std::string nearMiss(const std::string& code, int n) {
    std::string s = song(code, n);
    const std::size_t at = s.find("\"url_lrc\"");
    const std::size_t end = s.find("\",", at + 10);
    s.erase(at, end + 2 - at);
    return s;
}

// Wraps songs in a data array. Only songs after the first get a leading comma, so songs = 0 gives
// an empty array.
std::string answer(const std::string& code, std::size_t songs) {
    std::string out = "{\"code\":200,\"data\":[";
    for (std::size_t n = 0; n < songs; ++n)
        out += (n ? "," : "") + song(code, static_cast<int>(n));
    return out + "]}";
}

// Appends near-miss objects until the size reaches bytes, so it overshoots by at most one object
// plus the closing "]}". Passing ",\n" as the separator puts each object on its own line.
std::string bigNearMiss(const std::string& code, std::size_t bytes, const char* separator = ",") {
    std::string out = "{\"code\":200,\"data\":[";
    for (int n = 0; out.size() < bytes; ++n)
        out += (n ? separator : "") + nearMiss(code, n);
    return out + "]}";
}

// Repeats one mixed Chinese and ASCII sentence until at least bytes. The sentence holds none of
// the patterns' field names.
std::string filler(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += "这是一段没有任何歌曲的回答文本, plain words and numbers 0123456789; ";
    return out;
}

// The reference encoder pass. The output is sized at twice the input plus 16, which is enough
// because CP936 writes at most two bytes for any character, and every character takes at least one
// byte of UTF-8.
double bareIconv(const std::string& in, std::string& out) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    out.resize(in.size() * 2 + 16);
    const double ms = bestOf(5, [&] {
        // Calling iconv with null buffers resets the shift state, so every timed pass starts from
        // the same state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    });
    // The descriptor is opened once outside the timed lambda, so opening and closing it are not
    // measured.
    iconv_close(cd);
    return ms;
}

} // namespace

int main() {
    std::printf("Brambell text layer benchmark (best of 5 runs)\n\n");

    // 1. DecodeResponseText against a bare iconv pass.
    std::string body;
    // Alternates kw and wyy songs until the body reaches 10 MB. The same bytes feed both the
    // decoder and the iconv reference.
    for (int n = 0; body.size() < 10 * 1024 * 1024; ++n)
        body += song(n % 2 ? "kw" : "wyy", n) + ",";
    const Bytes bodyBytes = ToBytes(body);
    const double mb = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    Text decoded;
    const double decodeMs = bestOf(5, [&] { decoded = DecodeResponseText(bodyBytes); });
    std::string reference;
    const double iconvMs = bareIconv(body, reference);
    std::printf("DecodeResponseText on %.1f MB of answer text (UTF-8, about 1/5 Chinese):\n", mb);
    // Throughput is MB per millisecond times 1000. For example, 10 MB in 50 ms gives 200 MB/s.
    std::printf("  DecodeResponseText  %8.2f ms  %7.1f MB/s\n", decodeMs, mb / decodeMs * 1000.0);
    std::printf("  bare iconv(3)       %8.2f ms  %7.1f MB/s   (UTF-8 -> CP936, one pass, reference)\n",
                iconvMs, mb / iconvMs * 1000.0);
    // Above 1 means DecodeResponseText takes longer than the single iconv pass.
    std::printf("  ratio               %8.2f x the reference's time\n\n", decodeMs / iconvMs);

    // 2. Find all matches of each search pattern.
    std::printf("Find all matches, per search pattern (GBK subject, as the client passes it), (matches):\n");
    std::printf("  %-4s %16s %22s %22s %22s\n", "", "20-song answer", "10 MB near miss", "same, one per line",
                "10 MB filler");
    // The filler is converted once and reused by every pattern. Each subject is passed in GBK, as
    // the header line says.
    const Text fillerText = codepage::Utf8ToGbk(filler(10 * 1024 * 1024));
    for (const auto& p : kPatterns) {
        // A fresh engine for each pattern. A pattern that fails to compile prints a line and its
        // column is skipped.
        RegexEngine re;
        if (!re.Compile(p.pattern)) {
            std::printf("  %-4s pattern does not compile\n", p.code);
            continue;
        }
        const Text small = codepage::Utf8ToGbk(answer(p.code, 20));
        std::size_t smallMatches = 0;
        const double smallMs = bestOf(5, [&] { smallMatches = re.FindAll(small).size(); });
        // Near-miss answers give the lazy groups the most to scan: every field except the lyrics
        // address is present.
        const Text big = codepage::Utf8ToGbk(bigNearMiss(p.code, 10 * 1024 * 1024));
        std::size_t bigMatches = 0;
        const double bigMs = bestOf(5, [&] { bigMatches = re.FindAll(big).size(); });
        const Text lines = codepage::Utf8ToGbk(bigNearMiss(p.code, 10 * 1024 * 1024, ",\n"));
        std::size_t linesMatches = 0;
        const double linesMs = bestOf(5, [&] { linesMatches = re.FindAll(lines).size(); });
        std::size_t fillerMatches = 0;
        const double fillerMs = bestOf(5, [&] { fillerMatches = re.FindAll(fillerText).size(); });
        std::printf("  %-4s %8.3f ms (%2zu) %14.1f ms (%zu) %14.1f ms (%zu) %14.1f ms (%zu)\n", p.code,
                    smallMs, smallMatches, bigMs, bigMatches, linesMs, linesMatches, fillerMs, fillerMatches);
    }

    // 3. The lyrics pattern on a typical lyrics answer, for scale.
    std::string lyrics = "{\"lrc\":\"";
    // Timestamps run [00:10.00] through [00:59.00], because 10 + n % 50 wraps back, e.g. n = 55
    // gives 15. Each line ends with a literal backslash and n, as JSON writes a newline inside a
    // string.
    for (int n = 0; n < 60; ++n)
        lyrics += "[00:" + std::to_string(10 + n % 50) + ".00]第" + std::to_string(n) + "行歌词 words\\n";
    lyrics += "\"}";
    RegexEngine lrc;
    // The lookbehind takes a bracketed timestamp, and '.' also matches the ':' in [00:10.00]. The
    // lazy body stops before the two-character \n, so each lyric line is one match.
    lrc.Compile(R"P((?<=\[\d+.\d+.\d+\]).+?(?=\\n))P");
    const Text lyricsText = codepage::Utf8ToGbk(lyrics);
    std::size_t lines = 0;
    const double lrcMs = bestOf(5, [&] { lines = lrc.FindAll(lyricsText).size(); });
    std::printf("\nLyrics pattern on a 60-line lyrics answer: %.3f ms (%zu lines)\n", lrcMs, lines);
    return 0;
}
