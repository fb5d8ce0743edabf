#pragma once
// Texts on their way to and from the network layer: the program's GBK texts as the
// UTF-8 that the request object and the download service take, and addresses escaped
// the way a server expects them.

#include "runtime/text.h"

#include <string>

namespace brambell {

// A GBK text as UTF-8 (through UTF-16, like every conversion of the program).
[[nodiscard]] Utf8 TextToUtf8(const Text& text);
// UTF-8 from the network layer as a GBK text; unmappable characters become '?'.
[[nodiscard]] Text Utf8ToText(const Utf8& utf8);

// Percent-escapes every byte of a non-ASCII character and every space, upper-case hex
// ("%E4%B8%AD", "%20"); existing escapes and all other characters stay as they are,
// so escaping an escaped address changes nothing.
[[nodiscard]] Utf8 EscapeUrl(const Utf8& utf8Url);

} // namespace brambell
