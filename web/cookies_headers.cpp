#include "web/cookies_headers.h"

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

Text CookieName(const Text& pair) {
    const int equals = FindText(pair, "=");
    if (equals == -1)
        return TrimText(pair);
    return TrimText(LeftText(pair, equals - 1));
}

namespace {

// A jar ending in ';' gets a space so that it splits cleanly at "; ".
Text tidyJar(const Text& jar) {
    Text out = TrimText(jar);
    if (!out.empty() && out.back() == ';')
        out += ' ';
    return out;
}

bool endsWith(const Text& text, const Text& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

Text MergeCookies(Text& oldJar, const Text& newJar) {
    const std::vector<Text> olds = SplitText(tidyJar(oldJar), "; ");
    std::vector<Text> merged = SplitText(tidyJar(newJar), "; ");
    std::vector<Text> names;
    names.reserve(merged.size() + olds.size());
    for (const Text& pair : merged)
        names.push_back(CookieName(pair));
    for (const Text& pair : olds) {
        const Text name = CookieName(pair);
        bool taken = false;
        for (const Text& n : names)
            if (n == name) {
                taken = true;
                break;
            }
        if (taken)
            continue;
        merged.push_back(pair);
        names.push_back(name);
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
    std::vector<Text> kept;
    for (Text& piece : SplitText(text, separator)) {
        bool seen = false;
        for (const Text& k : kept)
            if (k == piece) {
                seen = true;
                break;
            }
        if (!seen)
            kept.push_back(std::move(piece));
    }
    Text out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += separator;
        out += kept[i];
    }
    return out;
}

} // namespace brambell
