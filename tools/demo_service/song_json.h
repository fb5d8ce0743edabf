#pragma once
// One song object of a search answer, written with its fields in the order that
// each platform's answers have them. `origin` is "http://host:port" as the client
// addressed the service, so that the lyric and picture addresses are absolute.

#include "demo_catalogue.h"

#include <string>
#include <vector>

namespace brambell::demo {

[[nodiscard]] std::string SongJson(const std::string& platform, const DemoSong& song,
                                   const std::string& origin);

// The whole answer: one line, {"code":200,"msg":"success","data":[...]}.
[[nodiscard]] std::string SearchAnswerJson(const std::string& platform,
                                           const std::vector<const DemoSong*>& page, int total,
                                           const std::string& origin);

[[nodiscard]] std::string LyricUrl(const std::string& platform, const DemoSong& song,
                                   const std::string& origin);

} // namespace brambell::demo
