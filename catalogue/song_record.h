#pragma once
// One song of a search answer, and the line the result list shows for it.

#include "runtime/text.h"

namespace brambell {

struct SongRecord {
    Text title;
    Text singer;
    Text album;
    Text playKey;  // the platform's key, from which the play and download requests are built
    Text lyricUrl; // absolute; the lyrics request appends "&shykey=" + key
    Text rowText;
};

// title + "，歌手：" + singer + "；专辑：" + album, with "未知" in place of an album
// that is empty or contains "http" (an image address where the album should be).
[[nodiscard]] Text MakeRowText(const Text& title, const Text& singer, const Text& album);

} // namespace brambell
