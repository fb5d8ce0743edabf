#pragma once
// The search request's address, by plain concatenation (no separator added):
// base + "/api/?shykey=" + key + "&type=" + code + "&name=" + keyword + "&page=" + page + "&limit=20".

#include "runtime/text.h"

namespace brambell {

[[nodiscard]] Text BuildSearchUrl(const Text& baseUrl, const Text& key, const Text& platformCode,
                                  const Text& keyword, int page);

} // namespace brambell
