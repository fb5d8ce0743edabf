#include "app/message_box.h"

#include "app/qt_text.h"

#include <QMessageBox>

namespace brambell {

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHookForTesting(MessageBoxHook hook) { Hook() = std::move(hook); }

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
