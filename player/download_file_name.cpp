#include "player/download_file_name.h"

#include "runtime/codepage.h"

#include <vector>

namespace brambell {

namespace {

bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// The text cut into its characters (one or two bytes each).
std::vector<Text> characters(const Text& text) {
    std::vector<Text> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n =
            (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::size_t utf8Length(const Text& gbk) {
    return codepage::GbkToUtf8(gbk).size();
}

// Separators replaced; a name of dots only (".", "..") replaced as a whole.
Text withoutSeparators(const Text& name) {
    Text out;
    bool onlyDots = true;
    for (const Text& c : characters(name)) {
        if (c == "/" || c == "\\")
            out += '_';
        else
            out += c;
        onlyDots = onlyDots && c == ".";
    }
    if (onlyDots)
        out.assign(out.empty() ? 1 : out.size(), '_');
    return out;
}

// The longest run of whole characters from the start of `text` whose UTF-8 form
// takes at most `budget` bytes.
Text leadingCharacters(const Text& text, std::size_t budget) {
    Text out;
    std::size_t used = 0;
    for (const Text& c : characters(text)) {
        const std::size_t n = utf8Length(c);
        if (used + n > budget)
            break;
        used += n;
        out += c;
    }
    return out;
}

} // namespace

Text DownloadFileName(const Text& baseName, const Text& extension) {
    // Replacing keeps every byte count, so the name splits where it was joined.
    const Text whole = withoutSeparators(baseName + extension);
    const Text base = whole.substr(0, baseName.size());
    const Text ext = whole.substr(baseName.size());
    if (utf8Length(base) + utf8Length(ext) <= kMaxFileNameBytes)
        return base + ext;
    if (utf8Length(ext) >= kMaxFileNameBytes)
        return withoutSeparators(leadingCharacters(ext, kMaxFileNameBytes));
    return leadingCharacters(base, kMaxFileNameBytes - utf8Length(ext)) + ext;
}

} // namespace brambell
