#pragma once
// Request paths as the routes see them. httplib hands over the path with its
// %XX escapes decoded; these helpers resolve what is left of its spelling, so
// that "/media/./a.mp3", "//media/a.mp3" and "/media/%2e/a.mp3" reach the very
// route and file that "/media/a.mp3" does.

#include <string>
#include <string_view>

namespace brambell::demo {

// Drops empty and "." segments and resolves ".." against the segments before it
// (never above the root). The result starts with '/', and ends with one when
// the path's last segment was empty, "." or "..": "/api/" stays a folder path.
[[nodiscard]] std::string NormalisePath(std::string_view decodedPath);

// The file name of a normalised "/media/NAME" path, or empty when the path names
// no single plain name there: a folder path, a name with a control byte (a
// decoded %00 among them) or a backslash.
[[nodiscard]] std::string_view MediaNameOf(std::string_view normalisedPath);

} // namespace brambell::demo
