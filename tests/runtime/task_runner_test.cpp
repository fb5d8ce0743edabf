/*
 * Checks TaskRunner and WaitFor only through what can be observed from outside. Each test starts
 * work with Start, which gives every task a std::stop_token and returns a TaskId. The tests then
 * watch atomics and Running() through the bounded poll in eventually. Cancel and Shutdown are
 * expected to request stop, so that tasks blocked in WaitFor return false at once. Shutdown's
 * bound only limits how long it waits, and the destructor still joins a task that ignores its
 * token. Ids are expected to be distinct and never 0, because 0 is what Start returns once
 * Shutdown has run.
 */
#include "runtime/task_runner.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace brambell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `condition` for up to 5 s.
template <class F> bool eventually(F condition) {
    // The deadline is fixed once, so a slow condition cannot stretch the 5 s total.
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
        if (condition())
            return true;
        // The 1 ms pause keeps polling cheap without delaying a success by much.
        std::this_thread::sleep_for(1ms);
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

TEST(TaskRunner, RunsWorkOnItsOwnThreadsAndForgetsFinishedTasks) {
    TaskRunner runner;
    std::atomic<int> ran{0};
    std::set<TaskId> ids;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> sameThread{false};
    for (int i = 0; i < 20; ++i) {
        // The work captures the test's locals by reference, so every task has to have finished
        // before this test returns.
        ids.insert(runner.Start([&](std::stop_token) {
            if (std::this_thread::get_id() == caller)
                sameThread = true;
            ++ran;
        }));
    }
    // A set collapses duplicates, so a size of 20 means all 20 ids were distinct.
    EXPECT_EQ(ids.size(), 20u);
    // No task gets 0, the value Start returns when it refuses work (see the shutdown test).
    EXPECT_EQ(ids.count(0), 0u);
    // Running() falling to 0 shows that finished tasks leave the count, not only that their work
    // ran.
    EXPECT_TRUE(eventually([&] { return ran == 20 && runner.Running() == 0; }));
    EXPECT_FALSE(sameThread);
}

TEST(TaskRunner, CancelStopsOneTaskPromptlyAndLeavesTheOthers) {
    TaskRunner runner;
    std::atomic<bool> firstWoke{false}, firstStopped{false}, secondStopped{false};
    const TaskId first = runner.Start([&](std::stop_token stop) {
        // WaitFor returns false when stop came before the 60 s passed, so firstStopped records a
        // cancel rather than a timeout.
        firstStopped = !WaitFor(stop, 60s);
        firstWoke = true;
    });
    runner.Start([&](std::stop_token stop) { secondStopped = !WaitFor(stop, 60s); });
    // Both tasks have to be running and waiting before the cancel, so that Cancel acts on a live
    // task.
    ASSERT_TRUE(eventually([&] { return runner.Running() == 2; }));

    const auto start = Clock::now();
    runner.Cancel(first);
    runner.Cancel(first + 100); // unknown: ignored
    ASSERT_TRUE(eventually([&] { return firstWoke.load(); }));
    // Far below the 60 s wait, so it was the cancel that woke the task and not its timeout.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(firstStopped);
    // Only the cancelled task left the count; the second one is still waiting.
    EXPECT_EQ(runner.Running(), 1u);
    EXPECT_FALSE(secondStopped);

    // true means every remaining task ended within the 2 s bound; Shutdown stops the second task
    // too, as the next line checks.
    EXPECT_TRUE(runner.Shutdown(2s));
    EXPECT_TRUE(secondStopped);
}

TEST(TaskRunner, ShutdownStopsAndJoinsEveryTaskAndRefusesNewOnes) {
    TaskRunner runner;
    std::atomic<int> stopped{0};
    for (int i = 0; i < 4; ++i)
        runner.Start([&](std::stop_token stop) {
            if (!WaitFor(stop, 60s))
                ++stopped;
        });
    ASSERT_TRUE(eventually([&] { return runner.Running() == 4; }));

    const auto start = Clock::now();
    EXPECT_TRUE(runner.Shutdown(2s));
    // Under 1 s despite four 60 s waits, so Shutdown has to stop the tasks rather than wait out
    // their sleeps.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(stopped, 4); // joined: every task's work has returned
    EXPECT_EQ(runner.Running(), 0u);

    std::atomic<bool> ranLate{false};
    // After Shutdown, Start returns 0 and must never run the work; the 20 ms sleep gives a task
    // that had started anyway time to set ranLate.
    EXPECT_EQ(runner.Start([&](std::stop_token) { ranLate = true; }), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ranLate);
}

TEST(TaskRunner, ShutdownReportsATaskThatOutlivesTheBoundAndTheDestructorStillJoinsIt) {
    std::atomic<bool> finished{false};
    {
        TaskRunner runner;
        runner.Start([&](std::stop_token) {
            // sleep_for does not look at the token, so neither Shutdown nor a cancel can shorten
            // this 300 ms.
            std::this_thread::sleep_for(300ms); // deaf to stop
            finished = true;
        });
        ASSERT_TRUE(eventually([&] { return runner.Running() == 1; }));
        // 20 ms is shorter than the task's 300 ms sleep, so Shutdown gives up and reports false
        // while the task is still running.
        EXPECT_FALSE(runner.Shutdown(20ms));
        EXPECT_FALSE(finished);
    }
    // Leaving the block destroys runner; finished is true here only if the destructor waited for
    // the task.
    EXPECT_TRUE(finished);
}

TEST(TaskRunner, ATaskMayStartAndCancelTasksAndAnExceptionEndsOnlyItsTask) {
    TaskRunner runner;
    std::atomic<bool> innerRan{false};
    runner.Start([&](std::stop_token) {
        // Start and Cancel are called from a runner thread on the same runner; whether innerRan
        // gets set is left open, so it is not checked.
        const TaskId inner = runner.Start([&](std::stop_token) { innerRan = true; });
        runner.Cancel(inner);
        // The exception has to end only this task: Running falls to 0 and Shutdown still succeeds
        // afterwards.
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(eventually([&] { return runner.Running() == 0; }));
    EXPECT_TRUE(runner.Shutdown(2s));
}

TEST(WaitFor, SleepsTheWholeTimeUnlessStopIsRequested) {
    std::stop_source source;
    auto start = Clock::now();
    // true: the whole 30 ms passed without a stop request.
    EXPECT_TRUE(WaitFor(source.get_token(), 30ms));
    EXPECT_GE(Clock::now() - start, 30ms);

    source.request_stop();
    start = Clock::now();
    // Stop was requested before the call, so WaitFor returns false at once instead of sleeping 60
    // s.
    EXPECT_FALSE(WaitFor(source.get_token(), 60s));
    EXPECT_LT(Clock::now() - start, 1s);

    // A token without a source can never be stopped: a plain sleep.
    EXPECT_TRUE(WaitFor(std::stop_token(), 1ms));
}

} // namespace
} // namespace brambell
