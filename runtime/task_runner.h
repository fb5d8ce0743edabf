#pragma once
// Background work the application owns: each task runs on a thread of the runner,
// gets a stop token that its transfers and waits honour, and is joined by the runner,
// never left behind. Qt-free; results go to the UI thread through runtime/qt/ui_thread.h.
//
// Start, Cancel and Running may be called from any thread, a task's own included.
// Shutdown and the destructor must not be called from a task of the same runner.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

namespace brambell {

using TaskId = std::uint64_t;

class TaskRunner {
  public:
    // How long the destructor's Shutdown waits before it reports the stragglers
    // (it still joins them: no thread outlives the runner).
    static constexpr std::chrono::milliseconds kDefaultShutdownBound{2000};

    TaskRunner();
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Runs work(stop) on a thread this runner owns. Returns the task's id (never 0),
    // or 0 once Shutdown has begun (the work is then not run). An exception escaping
    // `work` is logged and ends that task only.
    TaskId Start(std::function<void(std::stop_token)> work);

    // Requests stop of one task; does not wait. Unknown or finished ids are ignored.
    void Cancel(TaskId id);

    // Requests stop of every task, refuses new ones, and joins them. True when all
    // had ended within `bound`; the others are joined by the destructor.
    bool Shutdown(std::chrono::milliseconds bound);

    // Tasks whose work has not returned yet.
    [[nodiscard]] std::size_t Running() const;

  private:
    struct Task;

    void finish(Task& task);
    // Joins and forgets the finished tasks. Called without the lock held.
    void reap();

    mutable std::mutex m_mutex;
    std::condition_variable m_finished;       // a task's work returned
    std::list<std::unique_ptr<Task>> m_tasks; // guarded by m_mutex
    TaskId m_nextId = 1;                      // guarded by m_mutex
    bool m_shuttingDown = false;              // guarded by m_mutex
};

// Sleeps up to `duration`. Returns true when the whole time passed, false as soon as
// stop was requested (also when it was requested before the call).
bool WaitFor(std::stop_token stop, std::chrono::milliseconds duration);

} // namespace brambell
