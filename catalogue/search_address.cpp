/*
 * Joins the parts verbatim; the keyword must already be escaped. The limit is kSongsPerPage, so
 * page size matches row paging.
 */
#include "catalogue/search_address.h"

#include "catalogue/paging.h"

namespace brambell {

Text BuildSearchUrl(const Text& baseUrl, const Text& key, const Text& platformCode, const Text& keyword,
                    int page) {
    return baseUrl + "/api/?shykey=" + key + "&type=" + platformCode + "&name=" + keyword +
           "&page=" + std::to_string(page) + "&limit=" + std::to_string(kSongsPerPage);
}

} // namespace brambell
