/*
 * Gives the update-log server's address: the default, unless BRAMBELL_INFO_SERVER holds a host and
 * a port from 1 to 65535.
 */
#include "app/info_server.h"

#include <cstdlib>

namespace brambell {

InfoServerAddress InfoServer() {
    InfoServerAddress address{QStringLiteral("127.0.0.1"), kInfoServerPort};
    const char* env = std::getenv("BRAMBELL_INFO_SERVER");
    if (!env || !*env)
        return address;
    const QString value = QString::fromUtf8(env);
    // The last colon splits, so "::1:8000" gives host "::1" and port 8000; a colon at 0 means no
    // host and keeps the default.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return address;
    bool ok = false;
    const uint port = value.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return address;
    address.host = value.left(colon);
    address.port = static_cast<quint16>(port);
    return address;
}

} // namespace brambell
