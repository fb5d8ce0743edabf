// The hand-over from a worker to the UI thread.
#include "runtime/qt/ui_thread.h"
#include "shell_fixture.h"

#include <QThread>
#include <atomic>
#include <thread>

namespace brambell::test {
namespace {

// The worker is joined before the first check, so a synchronous call would already have set ranOn;
// the callable runs only when WaitFor lets the receiver's event loop process it.
TEST(RunOnUiThread, RunsLaterOnTheReceiversThread) {
    QObject receiver;
    QThread* ranOn = nullptr;
    std::thread worker([&] { RunOnUiThread(&receiver, [&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "never synchronously";
    EXPECT_TRUE(WaitFor([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, receiver.thread());
}

TEST(RunOnUiThread, DroppedWhenTheReceiverIsGone) {
    auto receiver = std::make_unique<QObject>();
    std::atomic<bool> ran{false};
    std::thread worker([&, r = receiver.get()] { RunOnUiThread(r, [&] { ran = true; }); });
    worker.join();
    // Destroying the receiver before events are processed must drop the posted callable; qWait
    // then runs the event loop to prove it never fires.
    receiver.reset(); // before the event loop ran
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace brambell::test
