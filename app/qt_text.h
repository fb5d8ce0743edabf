#pragma once
// Conversion between the program's GBK texts and Qt's UTF-16, used only where a
// text enters or leaves a widget.

#include "runtime/text.h"

#include <QString>

namespace brambell {

[[nodiscard]] QString ToQString(const Text& text);
[[nodiscard]] Text FromQString(const QString& s);

// A GBK text from a UTF-8 literal of the source code ("温馨提示：" and kin); the
// app's name for codepage::Utf8ToGbk, the one conversion of literals.
[[nodiscard]] Text GbkText(const char* utf8);

} // namespace brambell
