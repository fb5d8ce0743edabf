#include "assets/embedded_sounds.h"

#include <QtCore/qglobal.h>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerSoundResources() {
    Q_INIT_RESOURCE(sounds);
}

namespace brambell {

void EnsureEmbeddedSounds() {
    static std::once_flag once;
    std::call_once(once, registerSoundResources);
}

} // namespace brambell
