/*
 * Shows the program's information and OK/Cancel boxes as application-modal, stay-on-top dialogs,
 * unless a test hook set here answers in their place.
 */
#include "app/message_box.h"

#include "app/qt_text.h"

#include <QMessageBox>

namespace brambell {

namespace {
// Function-local statics, so a hook set before any box is shown still applies, and an empty hook
// means real boxes.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
QuestionHook& Question() {
    static QuestionHook hook;
    return hook;
}
} // namespace

void SetQuestionHookForTesting(QuestionHook hook) {
    Question() = std::move(hook);
}

bool AskOkCancel(QWidget* parent, const Text& text, const Text& caption) {
    if (Question())
        return Question()(text, caption);
    QMessageBox box(QMessageBox::Information, ToQString(caption), ToQString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setDefaultButton(QMessageBox::Ok);
    // Shown, raised and activated before exec, so the box takes the foreground and the focus.
    box.show();
    box.raise();
    box.activateWindow();
    // exec blocks in the box's own event loop until it closes; every answer other than OK gives
    // false.
    return box.exec() == QMessageBox::Ok;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void ShowInformation(QWidget* parent, const Text& text, const Text& caption) {
    if (Hook()) {
        Hook()(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::Information, ToQString(caption), ToQString(text), QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

} // namespace brambell
