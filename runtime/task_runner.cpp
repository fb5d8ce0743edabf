#include "runtime/task_runner.h"

#include "runtime/log.h"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace brambell {

// One task: its thread and whether its work has returned. `thread` is set under the
// runner's lock before the work can finish, and joined only once `done` is true (or
// by the runner's destructor).
struct TaskRunner::Task {
    TaskId id = 0;
    bool done = false; // guarded by the runner's m_mutex
    std::jthread thread;
};

TaskRunner::TaskRunner() = default;

TaskRunner::~TaskRunner() {
    if (!Shutdown(kDefaultShutdownBound)) {
        BRAMBELL_LOG_WARNING(log::kLogTasks)
            << Running() << " task(s) still running " << kDefaultShutdownBound.count()
            << " ms after stop; waiting for them";
    }
    // Whatever is left is joined here, by the jthreads' destructors.
    std::list<std::unique_ptr<Task>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
}

TaskId TaskRunner::Start(std::function<void(std::stop_token)> work) {
    reap();
    std::lock_guard lock(m_mutex);
    if (m_shuttingDown || !work)
        return 0;
    auto task = std::make_unique<Task>();
    Task* raw = task.get();
    raw->id = m_nextId++;
    // The thread cannot reach finish() (which takes the lock) before the task is listed.
    raw->thread = std::jthread([this, raw, work = std::move(work)](std::stop_token stop) {
        try {
            work(stop);
        } catch (const std::exception& e) {
            BRAMBELL_LOG_WARNING(log::kLogTasks)
                << "task " << raw->id << " ended by an exception: " << e.what();
        } catch (...) {
            BRAMBELL_LOG_WARNING(log::kLogTasks) << "task " << raw->id << " ended by an exception";
        }
        finish(*raw);
    });
    m_tasks.push_back(std::move(task));
    return raw->id;
}

void TaskRunner::finish(Task& task) {
    std::lock_guard lock(m_mutex);
    task.done = true;
    m_finished.notify_all();
}

void TaskRunner::reap() {
    std::vector<std::unique_ptr<Task>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            if ((*it)->done) {
                ended.push_back(std::move(*it));
                it = m_tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each of these has returned from its work; joining only waits for the thread's exit.
    for (auto& task : ended)
        task->thread.join();
}

void TaskRunner::Cancel(TaskId id) {
    std::lock_guard lock(m_mutex);
    for (auto& task : m_tasks) {
        if (task->id == id) {
            task->thread.request_stop();
            return;
        }
    }
}

bool TaskRunner::Shutdown(std::chrono::milliseconds bound) {
    bool allEnded;
    {
        std::unique_lock lock(m_mutex);
        m_shuttingDown = true;
        for (auto& task : m_tasks)
            task->thread.request_stop();
        allEnded = m_finished.wait_for(lock, bound, [this] {
            for (const auto& task : m_tasks) {
                if (!task->done)
                    return false;
            }
            return true;
        });
    }
    reap();
    return allEnded;
}

std::size_t TaskRunner::Running() const {
    std::lock_guard lock(m_mutex);
    std::size_t running = 0;
    for (const auto& task : m_tasks) {
        if (!task->done)
            ++running;
    }
    return running;
}

bool WaitFor(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace brambell
