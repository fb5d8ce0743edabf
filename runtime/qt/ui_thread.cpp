#include "runtime/qt/ui_thread.h"

#include <QMetaObject>

namespace brambell {

void RunOnUiThread(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

std::shared_ptr<ResultHandOver> ResultHandOver::Create(QObject* receiver) {
    return std::shared_ptr<ResultHandOver>(new ResultHandOver(receiver));
}

ResultHandOver::Ticket ResultHandOver::NewTicket() {
    return ++m_current;
}

void ResultHandOver::Post(Ticket ticket, std::function<void()> apply) {
    // Posting under the lock: Close cannot complete in between, so the receiver is
    // alive while the event is queued; ~QObject then discards it if it goes first.
    std::lock_guard lock(m_mutex);
    if (!m_receiver || !IsCurrent(ticket))
        return;
    QMetaObject::invokeMethod(
        m_receiver,
        [self = shared_from_this(), ticket, apply = std::move(apply)] {
            // UI thread, like Close: the receiver is still there.
            bool open;
            {
                std::lock_guard lock(self->m_mutex);
                open = self->m_receiver != nullptr;
            }
            if (open && self->IsCurrent(ticket))
                apply();
        },
        Qt::QueuedConnection);
}

void ResultHandOver::Close() {
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

} // namespace brambell
