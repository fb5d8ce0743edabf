#include "player/lyrics_pipeline.h"

#include "runtime/codepage.h"
#include "runtime/log.h"
#include "runtime/regex_engine.h"

#include <string_view>
#include <vector>

namespace brambell {

namespace {

constexpr std::string_view kEscapedLineBreak = "\\n";
constexpr std::string_view kTagEnd = "]";

bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Byte length of the character at `i` of a text of `size` bytes, read through `at`.
template <typename At> std::size_t charLength(At at, std::size_t i, std::size_t size) {
    return (isLeadByte(static_cast<unsigned char>(at(i))) && i + 1 < size) ? 2 : 1;
}

// First occurrence of `part` at a character boundary at or after `from`, walking the
// characters from index 0 of a text of `size` bytes read through `at`; npos if none.
template <typename At>
std::size_t findAligned(At at, std::size_t size, std::string_view part, std::size_t from) {
    if (part.empty() || part.size() > size)
        return Text::npos;
    const std::size_t last = size - part.size();
    for (std::size_t i = 0; i <= last; i += charLength(at, i, size)) {
        if (i < from)
            continue;
        std::size_t k = 0;
        while (k < part.size() && at(i + k) == part[k])
            ++k;
        if (k == part.size())
            return i;
    }
    return Text::npos;
}

std::size_t findAligned(std::string_view text, std::string_view part, std::size_t from) {
    return findAligned([text](std::size_t i) { return text[i]; }, text.size(), part, from);
}

// The text that follows the hole being worked on, held back to front so that text is
// put in front of it and taken off its front at the back of the string.
class ReversedTail {
  public:
    [[nodiscard]] std::size_t size() const { return m_rev.size(); }
    [[nodiscard]] char at(std::size_t i) const { return m_rev[m_rev.size() - 1 - i]; }
    [[nodiscard]] std::string_view head(std::size_t n) const {
        m_head.clear();
        for (std::size_t i = 0; i < n && i < size(); ++i)
            m_head += at(i);
        return m_head;
    }
    void prepend(std::string_view piece) { m_rev.append(piece.rbegin(), piece.rend()); }
    void dropFront(std::size_t n) { m_rev.resize(m_rev.size() - n); }
    [[nodiscard]] std::size_t find(std::string_view part) const {
        return findAligned([this](std::size_t i) { return at(i); }, size(), part, 0);
    }
    [[nodiscard]] Text forward() const { return Text(m_rev.rbegin(), m_rev.rend()); }

  private:
    std::string m_rev;
    mutable std::string m_head;
};

// Whether the pattern can match at all: some line holds a time tag with an escaped
// line break after it, at least one character on. Nothing matches across a line
// feed, and the look-behind needs a tag ending where the match starts. A single pass
// over the text, so an answer with no such line (no tags, or tags without the
// escape) never reaches the matcher, whose look-behind check at every position costs
// far more.
bool mayHoldTaggedLine(const Text& text) {
    // Where a tag can be within "[" digits any digits any digits "]": one bit each.
    enum : unsigned { kOpen = 1, kRun1 = 2, kSep1 = 4, kRun2 = 8, kSep2 = 16, kRun3 = 32 };
    unsigned states = 0;
    std::size_t tagEnd = Text::npos; // where the first tag of this line ended
    for (std::size_t i = 0; i < text.size();) {
        // Characters as the matcher reads them: a pair that is no GBK character is
        // two characters there.
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = (isLeadByte(lead) && i + 1 < text.size() &&
                               codepage::GbkCodePoint(lead, static_cast<unsigned char>(text[i + 1])) >= 0)
                                  ? 2
                                  : 1;
        const char c = n == 1 ? text[i] : '\0';
        if (c == '\n') {
            states = 0;
            tagEnd = Text::npos;
            i += n;
            continue;
        }
        // The match takes at least one character after its tag.
        if (c == '\\' && tagEnd != Text::npos && tagEnd < i && i + 1 < text.size() && text[i + 1] == 'n')
            return true;
        const bool digit = c >= '0' && c <= '9';
        unsigned next = 0;
        if (digit && (states & kOpen))
            next |= kRun1;
        if (states & kRun1)
            next |= kSep1 | (digit ? kRun1 : 0u);
        if (digit && (states & kSep1))
            next |= kRun2;
        if (states & kRun2)
            next |= kSep2 | (digit ? kRun2 : 0u);
        if (digit && (states & kSep2))
            next |= kRun3;
        if ((states & kRun3) && digit)
            next |= kRun3;
        if (c == '[')
            next |= kOpen;
        const bool tagEnds = (states & kRun3) && c == ']';
        states = next;
        i += n;
        if (tagEnds && tagEnd == Text::npos)
            tagEnd = i;
    }
    return false;
}

} // namespace

Text LyricsFailureText() {
    return codepage::Utf8ToGbk("歌词无法加载，请稍后重试！");
}

Text LyricsRequestAddress(const Text& lyricUrl, const Text& serviceKey) {
    return lyricUrl + "&shykey=" + serviceKey;
}

// Working from the last start marker to the first, the text after the current one is
// the original up to the next marker followed by what is left of the text after that
// marker (`tail`). The first end marker of the tail is remembered by its distance from
// the end of the text, which neither putting text in front nor taking it off the
// front changes; so every byte is searched a bounded number of times, where searching
// the whole rest for each marker takes quadratic time on a text of many start markers
// and no end marker.
Text RemoveTagRemnants(const Text& text, const Text& startMarker, const Text& endMarker) {
    if (startMarker.empty() || endMarker.empty())
        return text;
    std::vector<std::size_t> hits;
    {
        const std::size_t ls = startMarker.size();
        std::size_t from = 0;
        for (std::size_t i = 0; i + ls <= text.size();
             i += charLength([&](std::size_t j) { return text[j]; }, i, text.size())) {
            if (i >= from && text.compare(i, ls, startMarker) == 0) {
                hits.push_back(i);
                from = i + ls;
            }
        }
    }
    if (hits.empty())
        return text;

    const std::string_view original = text;
    const std::string_view end = endMarker;
    const std::size_t le = end.size();
    ReversedTail tail;
    std::size_t tailEndFromEnd = 0; // first end marker of the tail: tail.size() - index; 0 none
    const auto tailIndex = [&] { return tail.size() - tailEndFromEnd; };
    const auto refindInTail = [&] {
        const std::size_t at = tail.find(end);
        tailEndFromEnd = at == Text::npos ? 0 : tail.size() - at;
    };
    // The first end marker of `piece` followed by the tail's first bytes (the marker
    // may run on into the tail), at or after `from`.
    std::string window;
    const auto findBeforeTail = [&](std::string_view piece, std::size_t from) {
        window.assign(piece);
        window += tail.head(le - 1);
        return findAligned(window, end, from);
    };

    for (std::size_t h = hits.size(); h-- > 0;) {
        const std::size_t next = h + 1 < hits.size() ? hits[h + 1] : text.size();
        const std::string_view segment = original.substr(hits[h], next - hits[h]);
        std::size_t found = findBeforeTail(segment, startMarker.size());
        if (found != Text::npos) {
            const std::size_t cut = found + le; // bytes deleted from the segment's start
            if (cut <= segment.size()) {
                const std::string_view rest = segment.substr(cut);
                const std::size_t inRest = findBeforeTail(rest, 0);
                tail.prepend(rest);
                if (inRest != Text::npos)
                    tailEndFromEnd = tail.size() - inRest;
            } else {
                const std::size_t drop = cut - segment.size();
                const bool cachedSurvives = tailEndFromEnd != 0 && tailIndex() >= drop;
                tail.dropFront(drop);
                if (!cachedSurvives)
                    refindInTail();
            }
        } else if (tailEndFromEnd != 0) {
            tail.dropFront(tailIndex() + le);
            refindInTail();
        } else {
            // Nothing to delete: the segment stays, and may hold the tail's first end
            // marker inside its own start marker.
            const std::size_t inSegment = findBeforeTail(segment, 0);
            tail.prepend(segment);
            if (inSegment != Text::npos)
                tailEndFromEnd = tail.size() - inSegment;
        }
    }
    return Text(original.substr(0, hits.front())) + tail.forward();
}

Text CollapseLineBreaks(const Text& text) {
    Text out;
    out.reserve(text.size());
    bool inRun = false, sawCr = false, sawLf = false, lfAfterCr = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inRun) {
                inRun = true;
                sawCr = sawLf = lfAfterCr = false;
            }
            if (c == '\n' && sawCr)
                lfAfterCr = true;
            (c == '\r' ? sawCr : sawLf) = true;
            continue;
        }
        if (inRun && !out.empty()) {
            if (!sawLf)
                out += '\r';
            else if (!sawCr)
                out += '\n';
            else if (lfAfterCr)
                out += "\r\n";
            else
                out += "\n\r";
        }
        inRun = false;
        out += c;
    }
    return out;
}

ShownLyrics ShowLyrics(const Text& lyricsText) {
    Text buffer;
    if (mayHoldTaggedLine(lyricsText)) {
        RegexEngine regex;
        if (!regex.Compile(kLyricsPattern)) {
            BRAMBELL_LOG_WARNING(log::kLogLyrics) << "lyrics pattern does not compile";
        } else {
            for (const RegexMatch& match : regex.FindAll(lyricsText)) {
                buffer += match.Group(0);
                buffer += "\r\n";
            }
        }
    }
    buffer = RemoveTagRemnants(buffer, Text(kEscapedLineBreak), Text(kTagEnd));
    ShownLyrics shown;
    shown.text = CollapseLineBreaks(buffer);
    shown.found = !shown.text.empty();
    if (!shown.found)
        shown.text = LyricsFailureText();
    return shown;
}

} // namespace brambell
