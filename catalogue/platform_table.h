#pragma once
// The four platforms the search service knows: each one's code, the pattern that
// reads its answers, and which capture group holds which field of a song.

#include "runtime/text.h"

#include <array>

namespace brambell {

struct PlatformEntry {
    const char* code;    // "kw", "kg", "qq", "wyy"
    const char* pattern; // ASCII, so the same bytes in GBK
    int titleGroup;
    int singerGroup;
    int albumGroup;
    int playKeyGroup;
    int lyricUrlGroup;
};

// Indexed by the platform choice of the source box: 0 Kuwo, 1 Kugou, 2 QQ, 3 NetEase.
[[nodiscard]] const std::array<PlatformEntry, 4>& PlatformTable();

// The entry for a source-box index, or nullptr outside 0..3.
[[nodiscard]] const PlatformEntry* PlatformForIndex(int index);

} // namespace brambell
