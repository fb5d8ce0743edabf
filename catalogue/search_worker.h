#pragma once
// The search's worker half: address in, everything the list shows out. Runs on a
// worker thread, touches no shared state; the UI thread applies the result.

#include "runtime/text.h"

#include <optional>
#include <stop_token>
#include <vector>

namespace brambell {

struct SearchJob {
    Text url;              // the full search address (BuildSearchUrl)
    int platformIndex = 0; // source-box index; outside 0..3 nothing is requested
    int page = 1;
    std::optional<int> timeoutSeconds; // per request phase; not given: the request's default (15 s)
};

struct SearchResult {
    std::vector<Text> rows;      // song rows, then the paging rows
    std::vector<Text> playKeys;  // one per song row, in row order
    std::vector<Text> lyricUrls; // one per song row, in row order
    // No row at all: on page 1 the user is told "未找到该歌曲！".
    [[nodiscard]] bool notFound() const { return rows.empty(); }
};

// Parses a decoded answer and adds the paging rows; pure.
[[nodiscard]] SearchResult BuildSearchResult(const Text& answer, int platformIndex, int page);

// Requests job.url (a plain GET), decodes the body from UTF-8 and builds the result.
// A failed request, an error page or an answer that matches nothing gives no songs.
// A stop request aborts the request at once (the result is then of no use).
[[nodiscard]] SearchResult RunSearchWork(const SearchJob& job, std::stop_token stop = {});

} // namespace brambell
