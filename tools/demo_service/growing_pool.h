#pragma once
// The server's connection threads: one per open connection, started when a
// connection finds no idle thread, up to a cap; past the cap connections wait in
// line. A fixed handful would let a few slow or silent clients hold every thread
// while the others wait.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace brambell::demo {

class GrowingPool final : public httplib::TaskQueue {
  public:
    explicit GrowingPool(std::size_t maxThreads) : m_maxThreads(maxThreads < 1 ? 1 : maxThreads) {}
    ~GrowingPool() override { shutdown(); }

    // Called by the accepting thread.
    void enqueue(std::function<void()> job) override;
    // Runs the jobs still in line, then joins every thread. Called once the
    // accepting thread has stopped accepting.
    void shutdown() override;

  private:
    void work();

    const std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex, as is all below
    std::vector<std::thread> m_threads;
    std::size_t m_free = 0; // threads waiting for a job, or started and about to
    bool m_stopping = false;
};

} // namespace brambell::demo
