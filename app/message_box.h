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

// Task-modal question with OK and Cancel and the information icon, brought to the
// foreground. True for OK.
bool AskOkCancel(QWidget* parent, const Text& text, const Text& caption);

// When set, AskOkCancel returns the hook's answer instead of showing a box.
using QuestionHook = std::function<bool(const Text& text, const Text& caption)>;
void SetQuestionHookForTesting(QuestionHook hook);

} // namespace brambell
