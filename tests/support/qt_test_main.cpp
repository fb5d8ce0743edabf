#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Widget tests run on the offscreen platform unless the caller chose another
// (the end-to-end tests drive the real binary under Xvfb instead).
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
