#pragma once
// The lyrics shown for a song: from the service's answer (LRC lines joined by the
// two characters backslash-n) to the plain text of the lyrics window. Qt-free; any
// thread.

#include "runtime/text.h"

namespace brambell {

// The text after a time tag of three digit groups, up to the next backslash-n.
inline constexpr char kLyricsPattern[] = R"((?<=\[\d+.\d+.\d+\]).+?(?=\\n))";

// Shown in place of lyrics when the answer held no tagged line (GBK).
[[nodiscard]] Text LyricsFailureText();

// The request for a song's lyrics: its lyric address as the search answer gave it,
// with the service key.
[[nodiscard]] Text LyricsRequestAddress(const Text& lyricUrl, const Text& serviceKey);

struct ShownLyrics {
    Text text;          // what the rich edit box shows: the lines, or the failure text
    bool found = false; // lyrics were shown (the click sound plays)
};

// ShowLyrics' text steps over the decoded answer (GBK): every tagged line followed
// by CR LF, tag remnants removed, empty lines collapsed; the failure text when
// nothing is left. Lines are separated as CollapseLineBreaks leaves them (CR LF).
[[nodiscard]] ShownLyrics ShowLyrics(const Text& lyricsText);

// Deletes every span that runs from an occurrence of `startMarker` through the next
// occurrence of `endMarker`, handling the occurrences from the last to the first.
// Markers are searched at character boundaries; empty markers change nothing.
// Linear in the text's length.
[[nodiscard]] Text RemoveTagRemnants(const Text& text, const Text& startMarker, const Text& endMarker);

// Removes empty lines: every run of CR/LF between two other characters becomes one
// line break of the run's kind (CR, LF, CR LF or LF CR); runs at either end go.
// Never longer than its input.
[[nodiscard]] Text CollapseLineBreaks(const Text& text);

} // namespace brambell
