#pragma once
// Turns a decoded search answer into song rows and the two per-row lists, with
// the platform's pattern. Pure: the caller owns the regex object (one per thread).

#include "catalogue/platform_table.h"
#include "catalogue/song_record.h"
#include "runtime/regex_engine.h"

#include <vector>

namespace brambell {

// Song n of the page (0-based) is rows[n], playKeys[n] and lyricUrls[n]: the three
// lists always have the same length.
struct ParsedSongs {
    std::vector<Text> rows;
    std::vector<Text> playKeys;
    std::vector<Text> lyricUrls;
};

// Every match of the platform's pattern, in answer order. Captured texts are kept
// exactly as they stand in the answer (no JSON unescaping, no trimming).
[[nodiscard]] std::vector<SongRecord> ParseSongRecords(const Text& answer, const PlatformEntry& platform,
                                                       RegexEngine& regex);

[[nodiscard]] ParsedSongs ParseSearchAnswer(const Text& answer, const PlatformEntry& platform,
                                            RegexEngine& regex);

} // namespace brambell
