#include "app/key_down_filter.h"

#include "runtime/qt/qt_key_codes.h"

#include <QKeyEvent>
#include <QWidget>

namespace brambell {

KeyDownFilter::KeyDownFilter(QWidget* target, std::set<int> handled, std::function<void(int vk)> onKeyDown)
    : QObject(target), m_handled(std::move(handled)), m_onKeyDown(std::move(onKeyDown)) {
    target->installEventFilter(this);
}

bool KeyDownFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = vk::FromQtKey(key->key());
    if (code == 0 || !m_handled.count(code))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim a plain key so that no shortcut of the window takes it first; with
        // Ctrl, Alt or Meta the hot keys and shortcuts keep precedence.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        event->accept();
        return true;
    }
    m_onKeyDown(code);
    return true;
}

} // namespace brambell
