#pragma once
// The fixed texts of catalogue search, in GBK. Made once from UTF-8 literals.

#include "runtime/text.h"

namespace brambell::catalogue_texts {

[[nodiscard]] const Text& SingerLabel();       // "，歌手："
[[nodiscard]] const Text& AlbumLabel();        // "；专辑："
[[nodiscard]] const Text& UnknownAlbum();      // "未知"
[[nodiscard]] const Text& PreviousPageLabel(); // "上一页、"
[[nodiscard]] const Text& NextPageLabel();     // "下一页、"
[[nodiscard]] const Text& NotFoundMessage();   // "未找到该歌曲！"
[[nodiscard]] const Text& NotFoundCaption();   // "温馨提示！"
[[nodiscard]] const Text& KeywordSection();    // "关键词" (settings section of the last keyword)
[[nodiscard]] const Text& SingerMarker();      // "歌手："
[[nodiscard]] const Text& SingerEndMarker();   // "；"

} // namespace brambell::catalogue_texts
