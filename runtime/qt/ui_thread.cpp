#include "runtime/qt/ui_thread.h"

#include <QMetaObject>

namespace brambell {

void RunOnUiThread(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace brambell
