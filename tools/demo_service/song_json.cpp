/*
 * SearchAnswerJson wraps one SongJson object per song of the page in an envelope with code, msg,
 * total and data. SongJson builds each platform's fields as finished "name":value pieces, then
 * joins them with commas. quoted escapes only '"' and '\\'; every other byte is copied as it is.
 */
#include "song_json.h"

#include <cstdio>

namespace brambell::demo {
namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string field(const char* name, const std::string& value) {
    return quoted(name) + ":" + quoted(value);
}
std::string number(const char* name, long long value) {
    return quoted(name) + ":" + std::to_string(value);
}

std::string durationText(int seconds) {
    char buf[16];
    // Minutes and seconds, each at least two digits: 245 seconds gives "04:05", 3725 gives
    // "62:05".
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
    return buf;
}

} // namespace

std::string LyricUrl(const std::string& platform, const DemoSong& song, const std::string& origin) {
    return origin + "/api/?type=lrc&src=" + platform + "&id=" + std::to_string(song.id);
}

std::string SongJson(const std::string& platform, const DemoSong& s, const std::string& origin) {
    const std::string id = std::to_string(s.id);
    const std::string pic = origin + "/pic/" + id + ".jpg";
    const std::string lrc = LyricUrl(platform, s, origin);
    std::vector<std::string> f;
    // Each "url" points back at /api/ with the _url type and the lookup key, id, hash or mid, that
    // api reads for that platform.
    if (platform == "kw") {
        f = {field("name", s.title),
             field("singer", s.singer),
             field("pic", pic + "?down=1&id=" + id),
             field("album", s.album),
             number("id", s.id),
             field("url_lrc", lrc),
             field("url", origin + "/api/?type=kw_url&id=" + id)};
    } else if (platform == "kg") {
        // The kg url carries qn=1, which mediaFileFor maps to the MP3; the other url forms carry
        // no qn, which maps to the MP3 as well.
        f = {field("name", s.title),
             quoted("tags") + ":[" + quoted("华语") + "," + quoted("流行") + "]",
             field("singer", s.singer),
             field("album", s.album),
             number("duration", s.durationSeconds),
             field("url_lrc", lrc),
             field("url", origin + "/api/?type=kg_url&" + KugouKey(s) + "&qn=1"),
             field("pic", pic)};
    } else if (platform == "qq") {
        f = {field("name", s.title),
             field("desc", s.album + " · " + s.singer),
             field("time", durationText(s.durationSeconds)),
             field("singer", s.singer),
             number("id", s.id),
             number("vip", 0),
             field("album", s.album),
             field("pic", pic),
             field("size", "0.5MB"),
             field("url_lrc", lrc),
             field("url", origin + "/api/?type=qq_url&mid=" + QqMid(s) + "&media_mid=" + QqMediaMid(s))};
    } else { // wyy
        // Any platform code other than kw, kg and qq lands here and gets the wyy shape.
        f = {number("id", s.id),
             field("name", s.title),
             field("album", s.album),
             field("singer", s.singer),
             field("pic", pic),
             field("url_lrc", lrc),
             field("url", origin + "/api/?type=wyy_url&id=" + id)};
    }
    std::string out = "{";
    for (size_t i = 0; i < f.size(); ++i)
        out += (i ? "," : "") + f[i];
    return out + "}";
}

std::string SearchAnswerJson(const std::string& platform, const std::vector<const DemoSong*>& page, int total,
                             const std::string& origin) {
    // total is the count passed in, which search gives as all matches, not the page's size: 45
    // matches at limit 20 give total 45 with 20 songs on page 1.
    std::string out = "{\"code\":200,\"msg\":\"success\",\"total\":" + std::to_string(total) + ",\"data\":[";
    for (size_t i = 0; i < page.size(); ++i)
        out += (i ? "," : "") + SongJson(platform, *page[i], origin);
    return out + "]}";
}

} // namespace brambell::demo
