/*
 * Builds the previous-page and next-page row texts, and decides what Enter does on a row from its
 * label or its index.
 */
#include "catalogue/paging.h"

#include "catalogue/catalogue_texts.h"

#include <algorithm>

namespace brambell {

Text PreviousPageRow(int previousPage) {
    return catalogue_texts::PreviousPageLabel() + std::to_string(previousPage);
}
Text NextPageRow(int nextPage) {
    return catalogue_texts::NextPageLabel() + std::to_string(nextPage);
}

void AppendPagingRows(std::vector<Text>& rows, int page) {
    if (page != 1)
        rows.push_back(PreviousPageRow(page - 1));
    // The previous-page row is appended first, so it counts. Page 2 with 19 songs reaches 20 rows
    // and still gets a next-page row.
    if (rows.size() >= static_cast<std::size_t>(kSongsPerPage))
        rows.push_back(NextPageRow(page + 1));
}

RowClass ClassifyRow(int index, const Text& text) {
    // Labels are matched anywhere in the text, before the index is checked, so paging rows win at
    // any index.
    if (FindText(text, catalogue_texts::PreviousPageLabel()) != -1)
        return RowClass::PreviousPage;
    if (FindText(text, catalogue_texts::NextPageLabel()) != -1)
        return RowClass::NextPage;
    // Indexes 0..19 and -1 are song rows, and 20 or more are neither.
    return index <= kSongsPerPage - 1 ? RowClass::Song : RowClass::Neither;
}

int PageAfterEnter(RowClass row, int page) {
    switch (row) {
    case RowClass::PreviousPage:
        return std::max(1, page - 1);
    case RowClass::NextPage:
        return page + 1;
    default:
        return page;
    }
}

} // namespace brambell
