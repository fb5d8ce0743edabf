#pragma once
// The four search patterns and the lyrics pattern as the client passes them, with the
// group numbers of title, singer, album, play key and lyric address.

#include "runtime/text.h"

namespace brambell::test {

struct SearchPattern {
    const char* code;
    Text pattern;
    int title, singer, album, playKey, lyricUrl;
};

inline const SearchPattern kSearchPatterns[] = {
    {"kw",
     R"P({.name.:.(.+?).,.singer.:.(.*?).,.pic.:.+?down=1&id=(\d+?).,.album.:.(.*?).,.id.:.(.+?),.url_lrc.:.(.+?).,)P",
     1, 2, 4, 3, 6},
    {"kg",
     R"P(name.:.(.+?).,.+?],.singer.:.(.+?).,.album.:.(.+?).,.+?url_lrc.:.(.+?).,.+?url&(.+?&.+?&.+?)&.+?,)P",
     1, 2, 3, 5, 4},
    {"qq",
     R"P(name.:.(.+?).,.desc.:.(.*?).,.+?,.singer.:.(.+?).,.id.:(\d+?),.+?.album.:.(.+?).,.+?,.+?url_lrc.:.(.+?).,.url.:.+?(mid=.+?&media_mid=.+?).})P",
     1, 3, 5, 7, 6},
    {"wyy", R"P("id":(\d+).*?"name":"([^"]*).*?"album":"([^"]*).*?"singer":"([^"]*).*?"url_lrc":"([^"]*)")P",
     2, 4, 3, 1, 5},
};

inline const Text kLyricsPattern = R"P((?<=\[\d+.\d+.\d+\]).+?(?=\\n))P";

} // namespace brambell::test
