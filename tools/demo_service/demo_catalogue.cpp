/*
 * Builds a fixed catalogue of 59 songs with consecutive ids from 100001: seven per seeded singer,
 * with titles joined from the singer's title word and each noun, then three English songs. Every
 * platform key is computed from the id alone, so keys in search answers and the lookups that scan
 * for them always agree. Lookups scan the vector linearly and return pointers into it, which stay
 * valid for the catalogue's lifetime because the vector is filled only in the constructor.
 */
#include "demo_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace brambell::demo {
namespace {

struct SingerSeed {
    const char* name;
    const char* album;
    const char* titleWord; // every song of the singer starts with it
};

// Eight singers with seven songs each: every title contains "的", so that keyword
// spans three pages of twenty; each singer's name finds exactly their songs.
constexpr SingerSeed kSingers[] = {
    {"林夏", "夏日来信", "遥远"},     {"周远山", "远山集", "温柔"},   {"陈一禾", "禾风", "孤单"},
    {"苏晚晴", "晚晴时分", "夏天"},   {"许北辰", "北方以北", "回忆"}, {"白露", "白露为霜", "梦里"},
    {"江南乐队", "烟雨江南", "明天"}, {"沈星野", "星野漫游", "春天"},
};
constexpr const char* kNouns[] = {"月光", "星河", "晚风", "海岸", "山谷", "城市", "雨季"};

// Songs take these by id % 3: id 100001 gets "tone_e" and 100002 gets "tone_a".
constexpr const char* kMedia[] = {"tone_a", "tone_c", "tone_e"};

// Changes only A–Z, so UTF-8 bytes pass through untouched.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Eight uppercase hex digits; the ninth byte holds the terminating NUL.
std::string hex32(unsigned v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

} // namespace

// Mixes the id's four bytes, lowest first, into h, then joins four 8-digit hex words into a
// 32-character hash. For id 100001, album_id is 900091 (100001 % 97 = 91) and album_audio_id is
// 300004.
std::string KugouKey(const DemoSong& song) {
    unsigned h = 2166136261u;
    for (int i = 0; i < 4; ++i)
        h = (h ^ static_cast<unsigned>(song.id >> (8 * i) & 0xff)) * 16777619u;
    std::string hash =
        hex32(h) + hex32(h * 31u + 7u) + hex32(h ^ 0x5a5a5a5au) + hex32(static_cast<unsigned>(song.id));
    return "hash=" + hash + "&album_id=" + std::to_string(900000 + song.id % 97) +
           "&album_audio_id=" + std::to_string(song.id * 3 + 1);
}

// For id 100001 this gives "004Dm100001Qx". The media mid differs only in its ending, so byQqMid
// never matches a media mid.
std::string QqMid(const DemoSong& song) {
    return "004Dm" + std::to_string(song.id) + "Qx";
}
std::string QqMediaMid(const DemoSong& song) {
    return "004Dm" + std::to_string(song.id) + "Mf";
}

DemoCatalogue::DemoCatalogue() {
    int id = 100001;
    for (const SingerSeed& singer : kSingers) {
        for (const char* noun : kNouns) {
            DemoSong s;
            s.id = id++;
            s.title = std::string(singer.titleWord) + "的" + noun;
            s.singer = singer.name;
            s.album = singer.album;
            s.mediaBase = kMedia[s.id % 3];
            s.durationSeconds = 30;
            m_songs.push_back(std::move(s));
        }
    }
    const char* english[] = {"Moonlight Road", "Love in Autumn", "Paper Boats"};
    for (const char* title : english) {
        // The aggregate initialisers follow DemoSong's order: id, title, singer, album, mediaBase,
        // durationSeconds.
        m_songs.push_back({id, title, "Luna Chen", "Night Drive", kMedia[id % 3], 30});
        ++id;
    }
}

// Results keep catalogue order. Only ASCII is folded, so "luna" finds the three songs of "Luna
// Chen".
std::vector<const DemoSong*> DemoCatalogue::search(std::string_view keyword) const {
    std::vector<const DemoSong*> found;
    if (keyword.empty())
        return found;
    const std::string k = lowerAscii(keyword);
    for (const DemoSong& s : m_songs) {
        if (lowerAscii(s.title).find(k) != std::string::npos ||
            lowerAscii(s.singer).find(k) != std::string::npos ||
            lowerAscii(s.album).find(k) != std::string::npos)
            found.push_back(&s);
    }
    return found;
}

const DemoSong* DemoCatalogue::byId(int id) const {
    auto it = std::find_if(m_songs.begin(), m_songs.end(), [&](const DemoSong& s) { return s.id == id; });
    return it == m_songs.end() ? nullptr : &*it;
}

const DemoSong* DemoCatalogue::byKugouHash(std::string_view hash) const {
    for (const DemoSong& s : m_songs) {
        const std::string key = KugouKey(s);
        // Offset 5 skips "hash=". The '&' test rejects a hash that is only a prefix of the song's
        // 32 digits.
        if (key.compare(5, hash.size(), hash) == 0 && key.size() > 5 + hash.size() &&
            key[5 + hash.size()] == '&')
            return &s;
    }
    return nullptr;
}

const DemoSong* DemoCatalogue::byQqMid(std::string_view mid) const {
    for (const DemoSong& s : m_songs) {
        if (QqMid(s) == mid)
            return &s;
    }
    return nullptr;
}

std::string DemoCatalogue::lyrics(const DemoSong& song) const {
    // Lines end in a backslash and "n" rather than a newline, the form that the header comment
    // describes.
    const std::string nl = "\\n"; // the two characters backslash and n
    std::string out = "[ti:" + song.title + "]" + nl + "[ar:" + song.singer + "]" + nl;
    out += "[00:00.00]" + song.title + " - " + song.singer + nl;
    out += "[00:04.20]词：" + song.singer + nl;
    out += "[00:08.50]" + song.title + "，在风里轻轻唱" + nl;
    out += "[00:12.80]" + nl; // an empty line, as real lyrics have
    out += "[00:16.10]我们走过的路，都还在" + nl;
    out += "[00:21.40]Hold on, " + song.title + nl;
    out += "[00:26.00]（完）" + nl;
    return out;
}

std::vector<std::string> DemoCatalogue::mediaBases() {
    // Returns a fresh copy of the names in kMedia.
    return {std::begin(kMedia), std::end(kMedia)};
}

} // namespace brambell::demo
