/*
 * Converts texts through UTF-16 byte buffers, two bytes per code unit.
 */
#include "app/qt_text.h"

#include "runtime/codepage.h"
#include "web/text_encoding.h"

#include <cstring>

namespace brambell {

QString ToQString(const Text& text) {
    const Bytes utf16 = TextToUtf16(text, true);
    // Halving turns bytes into code units; an odd last byte is dropped.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.data()),
                              static_cast<qsizetype>(utf16.size() / 2));
}

Text FromQString(const QString& s) {
    Bytes utf16(static_cast<size_t>(s.size()) * 2);
    // The copy is skipped when the string is empty, since the buffer then holds nothing to copy
    // into.
    if (!utf16.empty())
        std::memcpy(utf16.data(), s.utf16(), utf16.size());
    return Utf16ToText(utf16);
}

Text GbkText(const char* utf8) {
    return codepage::Utf8ToGbk(utf8);
}

} // namespace brambell
