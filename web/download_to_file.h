#pragma once
// Fetching a resource straight into a local file. Blocks the calling thread until the
// transfer ends; keeps no shared state.

#include "runtime/text.h"

#include <optional>
#include <stop_token>

namespace brambell {

// What DownloadToFile does when a file already exists at the path.
inline constexpr int kReplaceExistingFile = 0; // replace it (only once the new file is complete)
inline constexpr int kNumberNewFile = 1;       // keep it, download to "name(1).ext" ... "name(99).ext"
                                               // any other value: keep it, download nothing

// Downloads `address` (GBK; "http://" is put in front when it has no "://") to `path`
// (GBK). Only http and https addresses are fetched. True when the transfer completed
// with a 2xx status, or when a file existed and the policy keeps it without download.
// A failed transfer leaves no partial file and never removes the file it would have
// replaced. Under policy 0 an existing entry that cannot be replaced (a directory, a
// file without write permission) gives false and is left alone. A stop request on
// `stop` aborts the transfer at once: false, and no file is left behind.
bool DownloadToFile(const Text& address, const Text& path,
                    std::optional<int> ExistingFilePolicy = std::nullopt, std::stop_token stop = {});

// The extension of the final path component with its dot (".mp3"), or empty. The last
// dot counts; a '/', '\' or space after it means there is no extension.
[[nodiscard]] Text FileExtension(const Text& path);

// The text without its last `count` characters, counted in UTF-16 code units.
[[nodiscard]] Text DropLastChars(const Text& text, int count);

} // namespace brambell
