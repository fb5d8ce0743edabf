// The demo search service run as the real executable: it stops cleanly on SIGTERM.
// (Under the ThreadSanitizer build a race on the stop flag between the signal
// handler, main and the watcher thread shows as exit status 66.)

#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace brambell {
namespace {

TEST(DemoService, StopsCleanlyOnSigterm) {
    test::Child child = test::Spawn(test::BinDir() / "brambell-demo-service", {"--port", "0", "--key", "k"}, true);
    ASSERT_GT(child.pid, 0);
    // Listening once it has printed its address.
    EXPECT_NE(child.readLine().find("listening on http://"), std::string::npos);
    const int status = child.stop();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace brambell
