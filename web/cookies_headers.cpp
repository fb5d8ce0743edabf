#include "web/cookies_headers.h"

#include "runtime/gbk.h"

#include <string_view>
#include <unordered_set>

namespace brambell {

Text CapitalizeFirst(const Text& text) {
    if (text.empty())
        return {};
    Text out = text;
    if (out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

Text NormalizeHeaderList(const Text& headers) {
    Text out;
    for (const Text& piece : SplitText(headers, "\r\n")) {
        const int colon = FindText(piece, ":");
        if (colon == -1)
            continue;
        const Text name = LeftText(piece, colon - 1);
        Text newName;
        if (FindText(name, "-") != -1) {
            // Split drops an empty last word ("x-"), so the hyphens are put back one per
            // separator found rather than one per word.
            std::size_t begin = 0;
            for (;;) {
                const std::size_t at = name.find('-', begin);
                newName += CapitalizeFirst(name.substr(begin, at == Text::npos ? Text::npos : at - begin));
                if (at == Text::npos)
                    break;
                newName += '-';
                begin = at + 1;
            }
        } else {
            newName = CapitalizeFirst(name);
        }
        out += newName;
        out += piece.substr(static_cast<std::size_t>(colon - 1));
        out += "\r\n";
    }
    if (!out.empty())
        out.resize(out.size() - 2);
    return out;
}

Text HeaderName(const Text& line) {
    const int colon = FindText(line, ":");
    if (colon == -1)
        return {};
    return TrimText(LeftText(line, colon - 1));
}

Text HeaderValue(const Text& line) {
    const int colon = FindText(line, ":");
    if (colon == -1)
        return {};
    return TrimText(line.substr(static_cast<std::size_t>(colon)));
}

Text ExtractResponseCookies(const std::vector<Text>& responseHeaderLines) {
    static const Text prefix = "set-cookie:";
    Text jar;
    for (const Text& line : responseHeaderLines) {
        if (FindText(line, prefix, 1, true) != 1)
            continue;
        const int firstAfter = static_cast<int>(prefix.size()) + 1;
        const int semicolon = FindText(line, ";", firstAfter);
        if (semicolon == -1)
            continue;
        const Text pair = TrimText(MiddleText(line, firstAfter, semicolon - firstAfter));
        if (!jar.empty())
            jar += "; ";
        jar += pair;
    }
    return jar;
}

namespace {

// `text` without the ASCII spaces and full-width spaces (A1 A1) at either end, as
// TrimText gives it, but as a view and without allocating.
std::string_view trimSpaces(std::string_view text) {
    std::size_t first = std::string_view::npos; // start of the first character kept
    std::size_t end = 0;                        // end of the last character kept
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = GbkCharLength(text, i);
        const bool space = n == 1 ? text[i] == ' ' : (text[i] == '\xA1' && text[i + 1] == '\xA1');
        if (!space) {
            if (first == std::string_view::npos)
                first = i;
            end = i + n;
        }
        i += n;
    }
    return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

// CookieName as a view into `pair`: the text before the first '=' that is a character
// of its own (or all of it), trimmed.
std::string_view cookieName(std::string_view pair) {
    std::size_t i = 0;
    while (i < pair.size() && pair[i] != '=')
        i += GbkCharLength(pair, i);
    return trimSpaces(pair.substr(0, i));
}

} // namespace

Text CookieName(const Text& pair) {
    return Text(cookieName(pair));
}

namespace {

// A jar ending in ';' gets a space so that it splits cleanly at "; ".
Text tidyJar(const Text& jar) {
    Text out(trimSpaces(jar));
    if (!out.empty() && out.back() == ';')
        out += ' ';
    return out;
}

// Whether `lowerAscii` stands at `at` in `text`, ASCII letters compared without case.
bool matchesFolded(const Text& text, std::size_t at, std::string_view lowerAscii) {
    for (std::size_t k = 0; k < lowerAscii.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerAscii[k])
            return false;
    }
    return true;
}

bool endsWith(const Text& text, const Text& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

Text MergeCookies(Text& oldJar, const Text& newJar) {
    const std::vector<Text> olds = SplitText(tidyJar(oldJar), "; ");
    std::vector<Text> merged = SplitText(tidyJar(newJar), "; ");
    // The names in `merged` so far: an old pair is kept only when its name is new.
    // Views into the pairs of `olds` and `merged`, which the reserve keeps in place.
    merged.reserve(merged.size() + olds.size());
    std::unordered_set<std::string_view> names;
    names.reserve(merged.size() + olds.size());
    for (const Text& pair : merged)
        names.insert(cookieName(pair));
    for (const Text& pair : olds) {
        if (names.insert(cookieName(pair)).second)
            merged.push_back(pair);
    }
    Text jar;
    for (const Text& pair : merged) {
        if (endsWith(pair, "=deleted"))
            continue;
        jar += pair;
        jar += "; ";
    }
    if (jar.size() >= 2)
        jar.resize(jar.size() - 2);
    oldJar = DedupList(jar, "; ");
    return oldJar;
}

Text DedupList(const Text& text, const Text& separator) {
    const std::vector<Text> pieces = SplitText(text, separator);
    std::unordered_set<std::string_view> seen; // views into `pieces`
    seen.reserve(pieces.size());
    Text out;
    out.reserve(text.size());
    bool first = true;
    for (const Text& piece : pieces) {
        if (!seen.insert(piece).second)
            continue;
        if (!first)
            out += separator;
        out += piece;
        first = false;
    }
    return out;
}

Text RemoveCookiePrefixes(const Text& cookies) {
    static constexpr std::string_view kPrefix = "cookie:";
    Text out;
    out.reserve(cookies.size());
    std::size_t i = 0;
    while (i < cookies.size()) {
        if (i + kPrefix.size() <= cookies.size() && matchesFolded(cookies, i, kPrefix)) {
            i += kPrefix.size();
            continue;
        }
        const std::size_t n = GbkCharLength(cookies, i);
        out.append(cookies, i, n);
        i += n;
    }
    return out;
}

} // namespace brambell
