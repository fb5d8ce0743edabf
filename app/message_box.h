#pragma once
// Every message box of the program goes through here, so that tests can answer
// them. UI thread only.

#include "runtime/text.h"

#include <functional>

class QWidget;

namespace brambell {

// Task-modal information box with one OK button, brought to the foreground.
void ShowInformation(QWidget* parent, const Text& text, const Text& caption);

// When set, ShowInformation calls the hook instead of showing a box.
using MessageBoxHook = std::function<void(const Text& text, const Text& caption)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);

} // namespace brambell
