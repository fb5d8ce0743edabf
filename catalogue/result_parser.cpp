/*
 * Compiles the platform's pattern into the caller's regex engine and reads each match's capture
 * groups into a SongRecord, building its row text. ParseSearchAnswer then splits those records
 * into the three parallel lists.
 */
#include "catalogue/result_parser.h"

namespace brambell {

std::vector<SongRecord> ParseSongRecords(const Text& answer, const PlatformEntry& platform,
                                         RegexEngine& regex) {
    std::vector<SongRecord> songs;
    // If the pattern fails to compile, the result is no songs at all rather than an error.
    if (!regex.Compile(platform.pattern))
        return songs;
    for (const RegexMatch& m : regex.FindAll(answer)) {
        SongRecord s;
        s.title = m.Group(platform.titleGroup);
        s.singer = m.Group(platform.singerGroup);
        s.album = m.Group(platform.albumGroup);
        s.playKey = m.Group(platform.playKeyGroup);
        s.lyricUrl = m.Group(platform.lyricUrlGroup);
        s.rowText = MakeRowText(s.title, s.singer, s.album);
        songs.push_back(std::move(s));
    }
    return songs;
}

ParsedSongs ParseSearchAnswer(const Text& answer, const PlatformEntry& platform, RegexEngine& regex) {
    ParsedSongs out;
    // Moves the fields out of the temporary records, so each record's texts are taken rather than
    // copied.
    for (SongRecord& s : ParseSongRecords(answer, platform, regex)) {
        out.rows.push_back(std::move(s.rowText));
        out.playKeys.push_back(std::move(s.playKey));
        out.lyricUrls.push_back(std::move(s.lyricUrl));
    }
    return out;
}

} // namespace brambell
