// Global hot keys and key simulation against a real X server: each test starts
// an Xvfb of its own and a QApplication on the xcb platform inside it.
#include "runtime/qt/global_hot_keys.h"
#include "runtime/qt/key_simulation.h"
#include "runtime/qt/x11_connection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brambell {
namespace {

class X11HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 300; n < 500 && m_xvfb == 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(lock) || std::filesystem::exists(socket))
                continue;
            const std::string display = ":" + std::to_string(n);
            const pid_t pid = fork();
            if (pid == 0) {
                // The server must not outlive a test that dies before its TearDown.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
                usleep(25 * 1000);
            if (std::filesystem::exists(socket) && waitpid(pid, nullptr, WNOHANG) == 0) {
                m_xvfb = pid;
                setenv("DISPLAY", display.c_str(), 1);
            } else {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        ASSERT_NE(m_xvfb, 0) << "no Xvfb";
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_argv[0] = m_name;
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        m_window = std::make_unique<QWidget>();
        m_other = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_other), 0);
    }

    void TearDown() override {
        if (m_other)
            xcb_disconnect(m_other);
        m_window.reset();
        m_app.reset();
        if (m_xvfb) {
            kill(m_xvfb, SIGTERM);
            waitpid(m_xvfb, nullptr, 0);
        }
    }

    // Another program's grab of `vk` with `mods` (Ctrl alone by default); true on success.
    bool otherGrabs(int vk, uint16_t mods = XCB_MOD_MASK_CONTROL) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        const unsigned char code = X11KeycodeForVk(m_other, vk);
        auto cookie = xcb_grab_key_checked(m_other, 1, root, mods, code, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_other, cookie);
        std::free(error);
        return error == nullptr;
    }

    static bool waitFor(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000)
            QTest::qWait(10);
        return done();
    }

    pid_t m_xvfb = 0;
    int m_argc = 1;
    char m_name[16] = "test_app_x11";
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QWidget> m_window;
    xcb_connection_t* m_other = nullptr;
};

TEST_F(X11HotKeysTest, GrabsFireFromSimulatedKeysAndATakenKeyGivesZero) {
    GlobalHotKeys hotKeys(m_window.get());
    ASSERT_TRUE(hotKeys.usesX11());
    ASSERT_TRUE(otherGrabs(38)); // Ctrl+Up belongs to another program first

    const int up = hotKeys.RegisterCtrlKey(38);
    const int e = hotKeys.RegisterCtrlKey(69);
    EXPECT_EQ(up, 0);
    EXPECT_NE(e, 0);

    std::vector<int> fired;
    QObject::connect(&hotKeys, &GlobalHotKeys::hotKey, [&](int id) { fired.push_back(id); });
    // No window of ours has the focus: the grab on the root window takes it.
    ASSERT_TRUE(SimulateKeys({{17, true}, {69, true}, {69, false}, {17, false}}));
    ASSERT_TRUE(waitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<int>{e});

    // A plain E is no hot key.
    fired.clear();
    ASSERT_TRUE(SimulateKeys({{69, true}, {69, false}}));
    QTest::qWait(100);
    EXPECT_TRUE(fired.empty());
}

TEST_F(X11HotKeysTest, UnregisterReleasesEveryVariant) {
    GlobalHotKeys hotKeys(m_window.get());
    const int e = hotKeys.RegisterCtrlKey(69);
    ASSERT_NE(e, 0);
    const uint16_t variants[] = {XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK,
                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (uint16_t mods : variants)
        EXPECT_FALSE(otherGrabs(69, mods)) << "held while registered, modifiers " << mods;
    hotKeys.Unregister(e);
    for (uint16_t mods : variants)
        EXPECT_TRUE(otherGrabs(69, mods)) << "released, modifiers " << mods;
    // Registering it again now fails: the other program has it.
    EXPECT_EQ(hotKeys.RegisterCtrlKey(69), 0);
}

} // namespace
} // namespace brambell
