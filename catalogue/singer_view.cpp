/*
 * Recovers a row's singer from its text and prepares it for a search query. SingerSearchKeyword
 * escapes only the four query delimiters and walks the text one GBK character at a time, so trail
 * bytes are never escaped.
 */
#include "catalogue/singer_view.h"

#include "catalogue/catalogue_texts.h"
#include "runtime/gbk.h"

namespace brambell {

Text SingerKeyword(const Text& rowText) {
    return TextBetween(rowText, catalogue_texts::SingerMarker(), catalogue_texts::SingerEndMarker());
}

Text SingerSearchKeyword(const Text& rowText) {
    const Text singer = SingerKeyword(rowText);
    Text out;
    out.reserve(singer.size());
    for (std::size_t i = 0; i < singer.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(singer[i]);
        // Both bytes of a pair are copied and the index steps past the trail byte.
        if (GbkCharLength(singer, i) == 2) {
            // A double-byte character: its trail byte may look like ASCII but is no delimiter.
            out += singer[i];
            out += singer[++i];
            continue;
        }
        switch (c) {
        // Each byte is examined once, so an inserted "%25" is never escaped again; for example,
        // "A&B" becomes "A%26B".
        case '%':
            out += "%25";
            break;
        case '&':
            out += "%26";
            break;
        case '#':
            out += "%23";
            break;
        case '+':
            out += "%2B";
            break;
        default:
            out += static_cast<char>(c);
            break;
        }
    }
    return out;
}

} // namespace brambell
