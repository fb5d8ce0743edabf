#pragma once
// Hand-over from a worker thread to the UI thread: workers compute, then post a
// closure that the UI thread runs in its event loop. The closure is dropped when
// `context` is destroyed before it runs, so a result never outlives its receiver.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace brambell {

// Callable from any thread. `fn` runs later on the thread that owns `context`
// (the UI thread for every widget), never synchronously. `context` must stay alive
// for the duration of the call; ResultHandOver is for receivers that may go first.
void RunOnUiThread(QObject* context, std::function<void()> fn);

// Where the background work of one receiver (a controller, a window) delivers its
// results. The receiver makes one, takes a ticket for each piece of work it starts,
// and closes the hand-over in its destructor; the work keeps a shared copy. A result
// is applied on the UI thread only if its ticket is still the newest one and the
// receiver still exists: a superseded result, or one for a receiver that is gone,
// is dropped.
class ResultHandOver : public std::enable_shared_from_this<ResultHandOver> {
  public:
    using Ticket = std::uint64_t;

    // `receiver` lives on the UI thread and calls Close before it is destroyed.
    [[nodiscard]] static std::shared_ptr<ResultHandOver> Create(QObject* receiver);

    // UI thread. A new ticket; every earlier one is superseded from now on.
    Ticket NewTicket();
    // UI thread. Supersedes every ticket without starting anything.
    void Supersede() { NewTicket(); }
    [[nodiscard]] bool IsCurrent(Ticket ticket) const { return ticket == m_current.load(); }

    // Any thread. `apply` runs later on the UI thread, when `ticket` is still current
    // then and the receiver has not closed the hand-over; otherwise it is dropped.
    void Post(Ticket ticket, std::function<void()> apply);

    // UI thread, from the receiver's destructor: nothing is posted any more, and
    // nothing posted before runs.
    void Close();

  private:
    explicit ResultHandOver(QObject* receiver) : m_receiver(receiver) {}

    mutable std::mutex m_mutex;
    QObject* m_receiver; // guarded by m_mutex; null once closed
    std::atomic<Ticket> m_current{0};
};

} // namespace brambell
