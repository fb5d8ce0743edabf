#pragma once
// "查看该歌手歌曲": the singer is recovered from the row text, the only place it is kept.

#include "runtime/text.h"

namespace brambell {

// The text between the first "歌手：" and the next "；" of a row; empty for a row
// without them (a paging row, no row). Used unescaped as the search keyword: the web
// layer escapes its spaces and non-ASCII bytes on the wire.
[[nodiscard]] Text SingerKeyword(const Text& rowText);

// The singer as it goes into "&name=": the name itself, except that the characters
// that would change the query's structure ('%', '&', '#', '+') are escaped, so that
// "Simon & Garfunkel" stays one parameter. Everything else stays raw.
[[nodiscard]] Text SingerSearchKeyword(const Text& rowText);

} // namespace brambell
