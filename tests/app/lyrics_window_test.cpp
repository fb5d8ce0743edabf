// The lyrics window's rich-text box: Backspace closes, Space sends Ctrl+L.
#include "app/lyrics_window.h"
#include "shell_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

namespace brambell::test {
namespace {

// Builds LyricsWindow directly, without controllers. The first test checks that the construction
// callback runs before the constructor returns, and checks the object names and title. The second
// passes a keystroke sender and checks Space and Backspace on the text box. Deletion is observed
// through QPointer, which becomes null when the window is destroyed.
TEST(LyricsWindow, NamesAndCreatedHandler) {
    bool filled = false;
    QPointer<LyricsWindow> w = new LyricsWindow([&](LyricsWindow& lw) {
        lw.textBox()->setPlainText(QStringLiteral("歌词"));
        filled = true;
    });
    EXPECT_TRUE(filled);
    EXPECT_EQ(w->objectName(), QStringLiteral("歌词窗口"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("歌词窗口"));
    EXPECT_EQ(w->editBox()->objectName(), QStringLiteral("编辑框1"));
    EXPECT_EQ(w->textBox()->objectName(), QStringLiteral("超级编辑框1"));
    delete w.data();
}

TEST(LyricsWindow, SpaceSendsCtrlLInOrderAndBackspaceCloses) {
    std::vector<KeyStroke> sent;
    QPointer<LyricsWindow> w = new LyricsWindow({}, [&](const std::vector<KeyStroke>& strokes) {
        sent.insert(sent.end(), strokes.begin(), strokes.end());
        return true;
    });
    w->show();
    QTest::keyClick(w->textBox(), Qt::Key_Space);
    ASSERT_EQ(sent.size(), 4u);
    // Each pair is a virtual-key code and a down flag: Ctrl then L pressed, then Ctrl then L
    // released, in that order.
    const std::pair<int, bool> expected[] = {{17, true}, {76, true}, {17, false}, {76, false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].vk, expected[i].first) << i;
        EXPECT_EQ(sent[i].down, expected[i].second) << i;
    }
    EXPECT_TRUE(w->textBox()->toPlainText().isEmpty()) << "Space is not typed";

    QTest::keyClick(w->textBox(), Qt::Key_Backspace);
    // Backspace must delete the window, not only hide it, for the pointer to become null.
    EXPECT_TRUE(WaitFor([&] { return w.isNull(); })) << "closed and deleted";
}

} // namespace
} // namespace brambell::test
