#pragma once
// Forwards the Qt-free layers' log (runtime/log.h) to Qt's logging categories of the
// same names, so QT_LOGGING_RULES switches both on. Every category of the program is
// quiet by default: only critical messages pass until a rule enables it, e.g.
//   QT_LOGGING_RULES="brambell.*=true"            everything
//   QT_LOGGING_RULES="brambell.web.warning=true"  the web layer's warnings

#include <QLoggingCategory>

namespace brambell {

// Installs the forwarding sink for the rest of the process (idempotent).
void InstallLogForwarding();

// The Qt category object for `name` ("brambell.web", ...), created on first use and
// kept for the life of the process. Thread-safe.
QLoggingCategory& LogCategory(const char* name);

} // namespace brambell
