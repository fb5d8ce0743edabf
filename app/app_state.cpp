#include "app/app_state.h"

#include "runtime/ini_store.h"

#include <cstdlib>

namespace brambell {

namespace {

Text EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? Text(value) : Text(fallback);
}

} // namespace

void LoadServiceConfig(AppState& state) {
    Text url = EnvOr("BRAMBELL_SERVICE_URL", "http://127.0.0.1:19731");
    // Paths such as "/api/?..." are appended directly: no trailing slash.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    state.serviceBaseUrl = url;
    state.serviceKey = EnvOr("BRAMBELL_SERVICE_KEY", "brambell-demo");
}

Text ReadSetting(const AppState& state, const Text& section, const Text& key) {
    return IniRead(state.settingsFile(), section, key);
}

void WriteSetting(const AppState& state, const Text& section, const Text& key, const Text& value) {
    // The updater writes the same file at start-up: hold the shared lock around
    // the read-modify-write so that neither loses the other's keys.
    IniFileLock lock(state.settingsFile());
    IniWrite(state.settingsFile(), section, key, value);
}

} // namespace brambell
