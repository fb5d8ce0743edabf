#include "version_stamp.h"

#include "runtime/ini_store.h"

namespace brambell {

bool StampClientVersion(const std::filesystem::path& settingsFile, const Text& version) {
    // The whole read-modify-write holds the lock: the client's "name" and "来源"
    // writes go through the same lock, so neither side rewrites the file from a
    // copy that misses the other's keys.
    IniFileLock lock(settingsFile);
    if (IniRead(settingsFile, "update", "up") == version)
        return false;
    const bool wroteVersion = IniWrite(settingsFile, "update", "up", version);
    const bool wroteAlert = IniWrite(settingsFile, "update", "alert", "0");
    return wroteVersion && wroteAlert;
}

} // namespace brambell
