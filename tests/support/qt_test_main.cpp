#include "runtime/qt/log_forwarding.h"
#include "support/test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on the offscreen platform unless the caller chose another
// (the end-to-end tests drive the real binary under Xvfb instead).
int main(int argc, char** argv) {
    SetUpTestEnvironment();
    QApplication app(argc, argv);
    brambell::InstallLogForwarding();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
