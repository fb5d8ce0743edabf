#pragma once
// Process-wide state of the shell. Owned by the UI thread: workers never read or
// write it; they receive copies of what they need when they are started.

#include "runtime/text.h"

#include <filesystem>

namespace brambell {

struct AppState {
    std::filesystem::path programDir; // folder of the running executable (or a test's)
    std::string exeName;              // the executable's own file name, no folder
    Text versionText;                 // "update"/"up"
    Text baseTitle;                   // "Brambell_" + versionText
    int outputDeviceNumber = 1;       // 1-based sound output device
    Text serviceBaseUrl;              // no trailing slash
    Text serviceKey;
    Text updateLogText;

    [[nodiscard]] std::filesystem::path settingsFile() const { return programDir / "brbl.ini"; }
};

// Service address and key: BRAMBELL_SERVICE_URL / BRAMBELL_SERVICE_KEY, else the
// bundled demo service (http://127.0.0.1:19731, key "brambell-demo").
void LoadServiceConfig(AppState& state);

// Settings access on "brbl.ini" in the program folder, path built anew each time.
[[nodiscard]] Text ReadSetting(const AppState& state, const Text& section, const Text& key);
void WriteSetting(const AppState& state, const Text& section, const Text& key, const Text& value);

} // namespace brambell
