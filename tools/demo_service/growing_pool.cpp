/*
 * Jobs wait in one deque under one mutex; enqueue starts a thread only when waiting jobs outnumber
 * free threads and the cap allows, and each thread runs jobs in work until shutdown is flagged and
 * the deque is empty.
 */
#include "growing_pool.h"

namespace brambell::demo {

void GrowingPool::enqueue(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_free < m_jobs.size() && m_threads.size() < m_maxThreads) {
        // Counted free before it runs, so the next enqueue does not start a second thread for the
        // job this one will take.
        ++m_free;
        m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void GrowingPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread& t : threads) {
        if (t.joinable())
            t.join();
    }
}

void GrowingPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing left in line
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_free;
        lock.unlock();
        job();
        lock.lock();
        ++m_free;
    }
}

} // namespace brambell::demo
