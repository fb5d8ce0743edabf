#include "runtime/text.h"

#include "runtime/gbk.h"

#include <algorithm>

namespace brambell {

namespace {

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases A-Z where they stand as characters of their own; the second byte of a
// double-byte character may lie in 0x41-0x5A and must not change.
Text foldText(const Text& text) {
    Text out = text;
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = GbkCharLength(out, i);
        if (n == 1)
            out[i] = foldAscii(out[i]);
        i += n;
    }
    return out;
}

// 0-based offset of `part` at a character boundary at or after byte `from`, or npos.
// `boundary` is a character boundary at or before `from` where the walk over the
// characters may begin (0 always is one); a caller that searches on from its last
// match passes that match, so that a text is walked once and not once per piece.
std::size_t findAtBoundary(const Text& text, const Text& part, std::size_t from, std::size_t boundary = 0) {
    if (part.empty() || part.size() > text.size())
        return Text::npos;
    const std::size_t last = text.size() - part.size();
    for (std::size_t i = boundary; i <= last;) {
        if (i >= from && text.compare(i, part.size(), part) == 0)
            return i;
        i += GbkCharLength(text, i);
    }
    return Text::npos;
}

Text replaceQuoteMarker(Text marker) {
    static const Text quoteMarker = "#\xD2\xFD\xBA\xC5"; // "#引号" in GBK
    std::size_t at = 0;
    while ((at = marker.find(quoteMarker, at)) != Text::npos) {
        marker.replace(at, quoteMarker.size(), "\"");
        at += 1;
    }
    return marker;
}

} // namespace

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string BytesToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

int FindText(const Text& text, const Text& part, std::optional<int> start, std::optional<bool> ignoreCase) {
    if (text.empty() || part.empty())
        return -1;
    const int from = std::max(start.value_or(1), 1);
    if (static_cast<std::size_t>(from) > text.size())
        return -1;
    std::size_t found;
    if (ignoreCase.value_or(false))
        found = findAtBoundary(foldText(text), foldText(part), static_cast<std::size_t>(from - 1));
    else
        found = findAtBoundary(text, part, static_cast<std::size_t>(from - 1));
    return found == Text::npos ? -1 : static_cast<int>(found) + 1;
}

std::vector<Text> SplitText(const Text& text, const Text& separator) {
    std::vector<Text> pieces;
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t begin = 0;
    std::size_t boundary = 0; // where the last separator began: a character boundary
    for (;;) {
        const std::size_t at = findAtBoundary(text, separator, begin, boundary);
        if (at == Text::npos)
            break;
        pieces.push_back(text.substr(begin, at - begin));
        begin = at + separator.size();
        boundary = at;
    }
    pieces.push_back(text.substr(begin));
    if (pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

Text TrimText(const Text& text) {
    // Character starts, so that a trailing A1 A1 is only removed when it is a character.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); i += GbkCharLength(text, i))
        starts.push_back(i);
    auto isSpaceAt = [&](std::size_t k) {
        const std::size_t i = starts[k];
        const std::size_t n = GbkCharLength(text, i);
        if (n == 1)
            return text[i] == ' ';
        return text[i] == '\xA1' && text[i + 1] == '\xA1';
    };
    std::size_t first = 0;
    std::size_t last = starts.size(); // one past the last kept character
    while (first < last && isSpaceAt(first))
        ++first;
    while (last > first && isSpaceAt(last - 1))
        --last;
    if (first == last)
        return {};
    const std::size_t begin = starts[first];
    const std::size_t end = last < starts.size() ? starts[last] : text.size();
    return text.substr(begin, end - begin);
}

Text LeftText(const Text& text, int count) {
    if (count <= 0)
        return {};
    return text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(count), text.size()));
}

Text RightText(const Text& text, int count) {
    if (count <= 0)
        return {};
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), text.size());
    return text.substr(text.size() - n);
}

Text MiddleText(const Text& text, int start, int count) {
    if (count <= 0)
        return {};
    const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
    if (from >= text.size())
        return {};
    return text.substr(from, static_cast<std::size_t>(count));
}

Text TextBetween(const Text& text, const Text& left, const Text& right, std::optional<int> start,
                 std::optional<bool> ignoreCase) {
    const Text l = replaceQuoteMarker(left);
    const Text r = replaceQuoteMarker(right);
    const int at = FindText(text, l, start.value_or(1), ignoreCase.value_or(false));
    if (at == -1)
        return {};
    const int from = at + static_cast<int>(l.size());
    const int to = FindText(text, r, from, ignoreCase.value_or(false));
    if (to == -1)
        return {};
    return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
}

} // namespace brambell
