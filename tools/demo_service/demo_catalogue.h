#pragma once
// The demo service's own small catalogue: invented singers and songs, titles and
// names in Chinese (UTF-8), each song backed by one of the generated media files.
// Immutable after construction; safe to read from the server's worker threads.

#include <string>
#include <string_view>
#include <vector>

namespace brambell::demo {

struct DemoSong {
    int id = 0;            // decimal play key on "kw" and "wyy"
    std::string title;     // UTF-8
    std::string singer;    // UTF-8
    std::string album;     // UTF-8
    std::string mediaBase; // media file name without extension (".mp3" / ".flac" beside it)
    int durationSeconds = 0;
};

// The platforms' own keys of a song, in the form the search answers carry them.
[[nodiscard]] std::string KugouKey(const DemoSong& song);   // "hash=..&album_id=..&album_audio_id=.."
[[nodiscard]] std::string QqMid(const DemoSong& song);      // value of "mid"
[[nodiscard]] std::string QqMediaMid(const DemoSong& song); // value of "media_mid"

class DemoCatalogue {
  public:
    DemoCatalogue();

    [[nodiscard]] const std::vector<DemoSong>& songs() const { return m_songs; }

    // Songs whose title, singer or album contains `keyword` (UTF-8, ASCII letters
    // compared without case). An empty keyword finds nothing.
    [[nodiscard]] std::vector<const DemoSong*> search(std::string_view keyword) const;

    [[nodiscard]] const DemoSong* byId(int id) const;
    [[nodiscard]] const DemoSong* byKugouHash(std::string_view hash) const;
    [[nodiscard]] const DemoSong* byQqMid(std::string_view mid) const;

    // The song's lyrics as LRC lines, each ending in the two characters '\' 'n'.
    [[nodiscard]] std::string lyrics(const DemoSong& song) const;

    // Media base names the catalogue refers to (what make_media.sh must produce).
    [[nodiscard]] static std::vector<std::string> mediaBases();

  private:
    std::vector<DemoSong> m_songs;
};

} // namespace brambell::demo
