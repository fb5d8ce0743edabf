#pragma once
// What the updater companion does at every start: stamp the installed client's
// version into the shared settings file, so that the client shows its update log
// once after an update.

#include "runtime/text.h"

#include <filesystem>

namespace brambell {

// If "update"/"up" of `settingsFile` differs from `version`, writes `version` there
// and "0" to "update"/"alert", under the file's lock (the client writes the same
// file at the same moment). Otherwise leaves the file alone. Returns whether it wrote.
bool StampClientVersion(const std::filesystem::path& settingsFile, const Text& version);

} // namespace brambell
