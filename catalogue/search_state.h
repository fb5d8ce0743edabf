#pragma once
// What the current search asked for. One instance, owned by the UI thread
// (SearchController); a search worker gets a copy of what it needs, never this.

#include "runtime/text.h"

namespace brambell {

struct SearchState {
    int page = 1;       // 1-based, never below 1
    Text keyword;       // exactly as it goes into the query (already escaped for a typed keyword)
    Text platformCode;  // "kw", "kg", "qq" or "wyy" of the latest search
    Text lastSearchUrl; // full address of the latest search request
};

} // namespace brambell
