#pragma once
// Request header lists and cookie jars, both kept as plain GBK texts:
// a header list is lines "Name: value" joined by "\r\n"; a cookie jar is pairs
// "name=value" joined by "; ", in the order they are sent. Pure functions on their
// arguments (MergeCookies also writes its old-jar argument); safe on any thread.
// Each runs in time linear in the length of its input, whatever that input holds.

#include "runtime/text.h"

#include <vector>

namespace brambell {

// Drops lines without ':' (empty ones included) and upper-cases the first letter of
// each '-'-separated word of every name; values are never touched.
[[nodiscard]] Text NormalizeHeaderList(const Text& headers);

// The text with its first byte upper-cased when it is a-z; nothing is lower-cased.
[[nodiscard]] Text CapitalizeFirst(const Text& text);

// The trimmed text before the first ':' of a header line; empty without ':'.
[[nodiscard]] Text HeaderName(const Text& line);
// The trimmed text after the first ':' (further colons kept); empty without ':'.
[[nodiscard]] Text HeaderValue(const Text& line);

// The name=value pairs of the "Set-Cookie:" lines (any letter case, at the start of
// the line, with at least one attribute) joined into a jar; attributes are dropped.
[[nodiscard]] Text ExtractResponseCookies(const std::vector<Text>& responseHeaderLines);

// New pairs first, then the old pairs whose names the new jar does not set; pairs
// ending in "=deleted" are dropped, repeated pairs removed. The result is also
// stored in `oldJar`.
Text MergeCookies(Text& oldJar, const Text& newJar);

// The trimmed text before the first '=' of a pair, or the whole pair trimmed.
[[nodiscard]] Text CookieName(const Text& pair);

// The pieces of `text` between `separator`s, each exact text kept once (first wins).
[[nodiscard]] Text DedupList(const Text& text, const Text& separator);

// The cookie text of a request with every "Cookie:" (any letter case) removed, found
// left to right at character boundaries, so that a caller may pass a whole header
// line as its cookies.
[[nodiscard]] Text RemoveCookiePrefixes(const Text& cookies);

} // namespace brambell
