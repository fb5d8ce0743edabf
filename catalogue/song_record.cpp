/*
 * Builds a song's list row, using the unknown-album label for an empty album or one containing
 * "http".
 */
#include "catalogue/song_record.h"

#include "catalogue/catalogue_texts.h"

namespace brambell {

Text MakeRowText(const Text& title, const Text& singer, const Text& album) {
    using namespace catalogue_texts;
    const bool unknown = album.empty() || FindText(album, "http") != -1;
    return title + SingerLabel() + singer + AlbumLabel() + (unknown ? UnknownAlbum() : album);
}

} // namespace brambell
