// Global hot keys and key simulation against a real X server: each test starts
// an Xvfb of its own and a QApplication on the xcb platform inside it. The whole
// shell is driven by another client's key events (xdotool), as a user would.
#include "app/event_bindings.h"
#include "app/hot_key_dispatch.h"
#include "app/main_window.h"
#include "runtime/qt/global_hot_keys.h"
#include "runtime/qt/key_simulation.h"
#include "runtime/qt/x11_connection.h"
#include "runtime/virtual_keys.h"
#include "shell_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace brambell {
namespace {

// An Xvfb of its own and a QApplication on the xcb platform inside it.
class XvfbApplication {
  public:
    // Returns an empty string on success, else what went wrong.
    std::string start() {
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
        if (m_xvfb == 0)
            return "no Xvfb";
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_argv[0] = m_name;
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        return {};
    }

    void stop() {
        m_app.reset();
        if (m_xvfb) {
            kill(m_xvfb, SIGTERM);
            waitpid(m_xvfb, nullptr, 0);
            m_xvfb = 0;
        }
    }

  private:
    pid_t m_xvfb = 0;
    int m_argc = 1;
    char m_name[16] = "test_app_x11";
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
};

bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QTest::qWait(10);
    return done();
}

class X11HotKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string error = m_x.start();
        ASSERT_EQ(error, "");
        m_window = std::make_unique<QWidget>();
        m_other = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_other), 0);
    }

    void TearDown() override {
        if (m_other)
            xcb_disconnect(m_other);
        m_window.reset();
        m_x.stop();
    }

    // Another program's grab of `vk` with `mods` (Ctrl alone by default); true on success.
    bool otherGrabs(int vk, uint16_t mods = XCB_MOD_MASK_CONTROL) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_other)).data->root;
        const unsigned char code = X11KeycodeForVk(m_other, vk);
        auto cookie =
            xcb_grab_key_checked(m_other, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_other, cookie);
        std::free(error);
        return error == nullptr;
    }

    static bool waitFor(const std::function<bool()>& done) { return WaitUntil(done); }

    XvfbApplication m_x;
    std::unique_ptr<QWidget> m_window;
    xcb_connection_t* m_other = nullptr;
};

TEST_F(X11HotKeysTest, GrabsFireFromSimulatedKeysAndATakenKeyGivesZero) {
    GlobalHotKeys hotKeys(m_window.get());
    ASSERT_TRUE(hotKeys.isGlobal());
    ASSERT_TRUE(otherGrabs(vk::Up)); // Ctrl+Up belongs to another program first

    const int up = hotKeys.RegisterCtrlKey(vk::Up);
    const int e = hotKeys.RegisterCtrlKey(vk::E);
    EXPECT_EQ(up, 0);
    EXPECT_NE(e, 0);

    std::vector<int> fired;
    QObject::connect(&hotKeys, &GlobalHotKeys::hotKey, [&](int id) { fired.push_back(id); });
    // No window of ours has the focus: the grab on the root window takes it.
    ASSERT_TRUE(SimulateKeys({{vk::Ctrl, true}, {vk::E, true}, {vk::E, false}, {vk::Ctrl, false}}));
    ASSERT_TRUE(waitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<int>{e});

    // A plain E is no hot key.
    fired.clear();
    ASSERT_TRUE(SimulateKeys({{vk::E, true}, {vk::E, false}}));
    QTest::qWait(100);
    EXPECT_TRUE(fired.empty());
}

TEST_F(X11HotKeysTest, UnregisterReleasesEveryVariant) {
    GlobalHotKeys hotKeys(m_window.get());
    const int e = hotKeys.RegisterCtrlKey(vk::E);
    ASSERT_NE(e, 0);
    const uint16_t variants[] = {XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK,
                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (uint16_t mods : variants)
        EXPECT_FALSE(otherGrabs(vk::E, mods)) << "held while registered, modifiers " << mods;
    hotKeys.Unregister(e);
    for (uint16_t mods : variants)
        EXPECT_TRUE(otherGrabs(vk::E, mods)) << "released, modifiers " << mods;
    // Registering it again now fails: the other program has it.
    EXPECT_EQ(hotKeys.RegisterCtrlKey(vk::E), 0);
}

// The shell on X11: each hot key typed by another client reaches its own action
// while no window of ours has the focus, and Ctrl+E also while ours has it.
class X11ShellTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        const std::string error = m_x.start();
        ASSERT_EQ(error, "");
        test::ShellFixture::SetUp();
        writeUpdater();
        setIni("update", "alert", "1");
        ASSERT_TRUE(startUp());
        w = shell->mainWindow();
        ASSERT_TRUE(shell->hotKeys()->isGlobal());
        player->calls.clear(); // the engine's start-up
    }

    void TearDown() override {
        test::ShellFixture::TearDown();
        m_x.stop();
    }

    // Real key events from another X client, as typed.
    static void type(const char* keys) {
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}),
            0)
            << keys;
    }

    XvfbApplication m_x;
    MainWindow* w = nullptr;
};

TEST_F(X11ShellTest, EachHotKeyReachesItsOwnAction) {
    // Ctrl+E with our own window focused: the grab still takes it.
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
    type("ctrl+e");
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); })) << "Ctrl+E did not hide the focused window";
    EXPECT_TRUE(player->calls.empty());

    // Hidden: no window of ours can have the focus now.
    struct Case {
        const char* keys;
        std::vector<std::string> calls;
        float volume; // the stored volume after the key
    };
    player->calls.clear();
    player->volume = 0.5f;
    const Case cases[] = {
        {"ctrl+Right", {"seek 500000"}, 0.5f},
        {"ctrl+Left", {"seek -500000"}, 0.5f},
        {"ctrl+Up", {"getVolume", "setVolume"}, 0.55f},
        {"ctrl+Down", {"getVolume", "setVolume"}, 0.5f},
        {"ctrl+Down", {"getVolume", "setVolume"}, 0.45f},
        {"ctrl+BackSpace", {"togglePause"}, 0.45f},
    };
    for (const Case& c : cases) {
        player->calls.clear();
        type(c.keys);
        EXPECT_TRUE(WaitUntil([&] { return player->calls.size() >= c.calls.size(); })) << c.keys;
        QTest::qWait(50); // nothing more arrives
        EXPECT_EQ(player->calls, c.calls) << c.keys;
        EXPECT_FLOAT_EQ(player->volume, c.volume) << c.keys;
        EXPECT_FALSE(w->isVisible()) << c.keys << " must not toggle the window";
    }

    player->calls.clear();
    type("ctrl+e");
    EXPECT_TRUE(WaitUntil([&] { return w->isVisible(); })) << "Ctrl+E did not show the window again";
    EXPECT_TRUE(player->calls.empty());
}

TEST_F(X11ShellTest, EscHidesWhereCtrlEIsGlobal) {
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
    ASSERT_TRUE(WaitUntil([&] { return w->keywordBox()->hasFocus(); }));
    type("Escape");
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); })) << "hidden, not minimised";
    type("ctrl+e");
    EXPECT_TRUE(WaitUntil([&] { return w->isVisible(); }));
}

} // namespace
} // namespace brambell
