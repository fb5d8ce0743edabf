#include "catalogue/platform_table.h"

namespace brambell {

// The patterns read the service's one-line JSON field by field; a lone '.' stands
// where the JSON has a double quote. They must stay byte for byte as they are:
// the captured texts (play keys, lyric addresses) are sent back to the service.
const std::array<PlatformEntry, 4>& PlatformTable() {
    static const std::array<PlatformEntry, 4> table{{
        {"kw",
         R"re({.name.:.(.+?).,.singer.:.(.*?).,.pic.:.+?down=1&id=(\d+?).,.album.:.(.*?).,.id.:.(.+?),.url_lrc.:.(.+?).,)re",
         1, 2, 4, 3, 6},
        {"kg",
         R"re(name.:.(.+?).,.+?],.singer.:.(.+?).,.album.:.(.+?).,.+?url_lrc.:.(.+?).,.+?url&(.+?&.+?&.+?)&.+?,)re",
         1, 2, 3, 5, 4},
        {"qq",
         R"re(name.:.(.+?).,.desc.:.(.*?).,.+?,.singer.:.(.+?).,.id.:(\d+?),.+?.album.:.(.+?).,.+?,.+?url_lrc.:.(.+?).,.url.:.+?(mid=.+?&media_mid=.+?).})re",
         1, 3, 5, 7, 6},
        {"wyy",
         R"re("id":(\d+).*?"name":"([^"]*).*?"album":"([^"]*).*?"singer":"([^"]*).*?"url_lrc":"([^"]*))re", 2,
         4, 3, 1, 5},
    }};
    return table;
}

const PlatformEntry* PlatformForIndex(int index) {
    if (index < 0 || index >= static_cast<int>(PlatformTable().size()))
        return nullptr;
    return &PlatformTable()[static_cast<std::size_t>(index)];
}

} // namespace brambell
