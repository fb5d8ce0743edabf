#pragma once
// The name a downloaded song is saved under, made safe for the download folder.
// Qt-free; any thread.

#include "runtime/text.h"

#include <cstddef>

namespace brambell {

// The longest file name the file systems we save to accept, in bytes of the name
// on disk (UTF-8).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `baseName` + `extension` (GBK) as one file name inside the download folder: '/' and
// '\' become '_', a name made only of dots (or nothing) becomes underscores, and a
// name whose UTF-8 form is longer than kMaxFileNameBytes loses characters at the end
// of its base name, never inside a character, keeping the extension. Every other
// character is kept as it is.
[[nodiscard]] Text DownloadFileName(const Text& baseName, const Text& extension);

} // namespace brambell
