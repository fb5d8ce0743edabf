#pragma once
// Paging rows after a page's song rows, and the classes of rows that the result
// list's keys tell apart.

#include "runtime/text.h"

#include <vector>

namespace brambell {

inline constexpr int kSongsPerPage = 20;

[[nodiscard]] Text PreviousPageRow(int previousPage); // "上一页、" + number
[[nodiscard]] Text NextPageRow(int nextPage);         // "下一页、" + number

// Appends the previous-page row unless `page` is 1, then the next-page row when
// the list holds 20 rows or more (the previous-page row counts).
void AppendPagingRows(std::vector<Text>& rows, int page);

enum class RowClass { PreviousPage, NextPage, Song, Neither };

// `index` is the 0-based current row (-1 when none), `text` its text (empty when
// none). A row at index 0..19 (or -1) that is no paging row is a song row; whether a
// song row really has a song is the per-row lists' business.
[[nodiscard]] RowClass ClassifyRow(int index, const Text& text);

// The page that Enter on a paging row asks for: one back (never below 1) or one on.
// Other rows keep the page.
[[nodiscard]] int PageAfterEnter(RowClass row, int page);

} // namespace brambell
