// The update-log window against a TCP server of the test's own.
#include "app/update_log_window.h"
#include "shell_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>

namespace brambell::test {
namespace {

// The test is the remote end: a loopback listener on a free port, plus an AppState into which the
// window stores the text it receives.
class UpdateLogTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Listening without a port picks any free one; open() and the unreachable-server test read
        // it back with serverPort.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        // The window gets the fixture's program folder; the alert checks below read the settings
        // from there.
        state.programDir = programDir;
    }

    // Opens the window and waits for the request; returns the server's end.
    QTcpSocket* open() {
        // open() waits for the connection, then for 8 bytes, the whole request; it returns nullptr
        // when no connection comes, and every caller asserts on that.
        window = std::make_unique<UpdateLogWindow>(state, QStringLiteral("127.0.0.1"), server.serverPort());
        window->show();
        if (!WaitFor([&] { return server.hasPendingConnections(); }))
            return nullptr;
        QTcpSocket* peer = server.nextPendingConnection();
        // This wait's result is ignored: if fewer bytes arrive, request holds only what came, and
        // the equality check in the test fails instead.
        WaitFor([&] { return peer->bytesAvailable() >= 8; });
        request = peer->readAll();
        return peer;
    }

    QString shown() const { return window->logBox()->toPlainText(); }

    QTcpServer server;
    AppState state;
    std::unique_ptr<UpdateLogWindow> window;
    QByteArray request;
};

// The reply is sent as GBK bytes. Both the full-width and the ASCII semicolon end an entry and
// stay at the end of their line, while state.updateLogText keeps the raw reply.
TEST_F(UpdateLogTest, SendsTheRequestAndShowsOneEntryPerLine) {
    QTcpSocket* peer = open();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(request, QByteArray("veoqrgfl")); // 8 bytes, no terminator
    const Text reply = GbkText("修复播放；新增下载;优化界面");
    peer->write(reply.data(), static_cast<qint64>(reply.size()));
    ASSERT_TRUE(WaitFor([&] { return !shown().isEmpty(); }));
    EXPECT_EQ(
        shown().split(QLatin1Char('\n')),
        (QStringList{QStringLiteral("修复播放；"), QStringLiteral("新增下载;"), QStringLiteral("优化界面")}));
    EXPECT_EQ(state.updateLogText, reply);
}

// Each arrival replaces the box rather than appending to it; waiting for "first piece" before
// writing "second" keeps the two writes from being read together.
TEST_F(UpdateLogTest, EachArrivalReplacesTheText) {
    QTcpSocket* peer = open();
    ASSERT_NE(peer, nullptr);
    peer->write("first piece");
    ASSERT_TRUE(WaitFor([&] { return shown() == QStringLiteral("first piece"); }));
    peer->write("second");
    ASSERT_TRUE(WaitFor([&] { return shown() == QStringLiteral("second"); }));
    EXPECT_EQ(state.updateLogText, "second");
}

TEST_F(UpdateLogTest, TextEndsAtTheFirstZeroByte) {
    QTcpSocket* peer = open();
    ASSERT_NE(peer, nullptr);
    // The length of 13 is given explicitly so that the zero byte and everything after it are sent;
    // the text stops at that zero, so the later ";" never splits anything.
    peer->write(QByteArray("before\0after;", 13));
    ASSERT_TRUE(WaitFor([&] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown(), QStringLiteral("before"));
}

// Alert is still empty while the window is open and becomes "1" on close, even though no reply was
// ever sent.
TEST_F(UpdateLogTest, ClosingBeforeAnythingArrivedStillSetsAlert) {
    QTcpSocket* peer = open();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(ini("update", "alert"), "");
    window->close();
    EXPECT_EQ(ini("update", "alert"), "1");
    EXPECT_TRUE(shown().isEmpty());
}

// Closing the listener makes the connection fail: the box stays empty, no message box appears, and
// destroying the window without close still writes alert "1".
TEST_F(UpdateLogTest, UnreachableServerLeavesTheBoxEmpty) {
    const quint16 port = server.serverPort();
    server.close(); // nothing listens there now
    window = std::make_unique<UpdateLogWindow>(state, QStringLiteral("127.0.0.1"), port);
    window->show();
    QTest::qWait(100);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(messages.empty());
    window.reset(); // destroyed without an explicit close
    EXPECT_EQ(ini("update", "alert"), "1");
}

} // namespace
} // namespace brambell::test
