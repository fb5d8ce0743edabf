#pragma once
// The search patterns as the client passes them (taken from the platform table, so
// the regex tests exercise exactly what the search uses) and the lyrics pattern,
// with the group numbers of title, singer, album, play key and lyric address.

#include "catalogue/platform_table.h"
#include "runtime/text.h"

#include <array>

namespace brambell::test {

struct SearchPattern {
    const char* code;
    Text pattern;
    int title, singer, album, playKey, lyricUrl;
};

inline const std::array<SearchPattern, 4> kSearchPatterns = [] {
    std::array<SearchPattern, 4> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const PlatformEntry& e = PlatformTable()[i];
        out[i] = {e.code,       e.pattern,      e.titleGroup,   e.singerGroup,
                  e.albumGroup, e.playKeyGroup, e.lyricUrlGroup};
    }
    return out;
}();

inline const Text kLyricsPattern = R"P((?<=\[\d+.\d+.\d+\]).+?(?=\\n))P";

} // namespace brambell::test
