#pragma once
// Where the update-log server listens: 127.0.0.1:19730, unless the environment
// variable BRAMBELL_INFO_SERVER gives "host:port".

#include <QString>

namespace brambell {

struct InfoServerAddress {
    QString host;
    quint16 port = 0;
};

inline constexpr quint16 kInfoServerPort = 19730;

[[nodiscard]] InfoServerAddress InfoServer();

} // namespace brambell
