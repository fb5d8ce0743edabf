/*
 * Turns a search job into the song rows, play keys and lyric addresses the result list needs.
 * RunSearchWork fetches and decodes the job's address, but only for a platform index that
 * PlatformForIndex knows. It then hands the text to BuildSearchResult, which parses it with that
 * platform's rules and appends the paging rows for the page. For an unknown index, neither the
 * request nor the parsing happens, and the result holds only what AppendPagingRows adds.
 */
#include "catalogue/search_worker.h"

#include "catalogue/paging.h"
#include "catalogue/platform_table.h"
#include "catalogue/result_parser.h"
#include "runtime/log.h"
#include "web/text_encoding.h"
#include "web/web_request.h"

#include <utility>

namespace brambell {

SearchResult BuildSearchResult(const Text& answer, int platformIndex, int page) {
    SearchResult result;
    if (const PlatformEntry* platform = PlatformForIndex(platformIndex)) {
        // One pattern object per search: workers of overlapping searches share nothing.
        RegexEngine regex;
        ParsedSongs songs = ParseSearchAnswer(answer, *platform, regex);
        // Only a non-empty answer that yields no song is logged; an empty answer from a failed
        // request is not.
        if (songs.rows.empty() && !answer.empty()) {
            BRAMBELL_LOG_INFO(log::kLogCatalogue)
                << "search answer of " << answer.size() << " bytes matched no song (platform "
                << platform->code << ")";
        }
        result.rows = std::move(songs.rows);
        result.playKeys = std::move(songs.playKeys);
        result.lyricUrls = std::move(songs.lyricUrls);
    }
    // Paging rows go after the song rows and are added even when no song matched.
    AppendPagingRows(result.rows, page);
    return result;
}

SearchResult RunSearchWork(const SearchJob& job, std::stop_token stop) {
    Text answer;
    if (PlatformForIndex(job.platformIndex)) {
        WebRequestArgs args;
        args.url = job.url;
        args.timeout_seconds = job.timeoutSeconds;
        // The stop token moves into the request, so a stop request aborts the download itself.
        args.stop = std::move(stop);
        answer = DecodeResponseText(WebRequest(args));
    }
    return BuildSearchResult(answer, job.platformIndex, job.page);
}

} // namespace brambell
