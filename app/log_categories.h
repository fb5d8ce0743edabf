#pragma once
// The logging categories of the shell's components. Quiet by default; see
// runtime/qt/log_forwarding.h for the rules that switch them on.

#include "runtime/qt/log_forwarding.h"

namespace brambell {

inline QLoggingCategory& LogShell() {
    return LogCategory("brambell.app.shell");
}
inline QLoggingCategory& LogSettings() {
    return LogCategory("brambell.app.settings");
}
inline QLoggingCategory& LogHotKeys() {
    return LogCategory("brambell.app.hotkeys");
}
inline QLoggingCategory& LogSearchUi() {
    return LogCategory("brambell.app.search");
}
inline QLoggingCategory& LogSpeechUi() {
    return LogCategory("brambell.app.speech");
}
inline QLoggingCategory& LogSounds() {
    return LogCategory("brambell.app.sounds");
}
inline QLoggingCategory& LogPlayerUi() {
    return LogCategory("brambell.app.player");
}
inline QLoggingCategory& LogLyricsUi() {
    return LogCategory("brambell.app.lyrics");
}
inline QLoggingCategory& LogDownloadUi() {
    return LogCategory("brambell.app.download");
}

} // namespace brambell
