// The shell's own wiring: "查看歌词" and a "下载" item of the song menu reach the
// lyrics and download controllers when no player of a test's own is given.
#include "app/download_controller.h"
#include "app/event_bindings.h"
#include "app/lyrics_controller.h"
#include "app/main_window.h"
#include "app/result_list.h"
#include "app/search_controller.h"
#include "app/shell_fixture.h"
#include "catalogue/local_service.h"

#include <QAction>
#include <QComboBox>
#include <QTextEdit>
#include <cstdlib>

namespace brambell {
namespace {

class ShellMenuTest : public test::ShellFixture {
  protected:
    Shell& startWithoutPlayer(const std::string& serviceBase) {
        setenv("BRAMBELL_SERVICE_URL", serviceBase.c_str(), 1);
        setenv("BRAMBELL_SERVICE_KEY", test::DemoServiceRunner::key().c_str(), 1);
        writeUpdater();
        setIni("update", "alert", "1");
        ShellOptions options;
        options.programDir = programDir;
        options.downloadFolder = downloadFolder;
        options.speech = std::make_shared<test::NoSpeech>();
        options.enforceSingleInstance = [](const std::string&) {};
        options.openUrl = [](const QUrl&) { return true; };
        shell = std::make_unique<Shell>(std::move(options));
        shell->prepare();
        EXPECT_TRUE(shell->loadMainWindow());
        return *shell;
    }

    void TearDown() override {
        unsetenv("BRAMBELL_SERVICE_URL");
        unsetenv("BRAMBELL_SERVICE_KEY");
        ShellFixture::TearDown();
    }
};

TEST_F(ShellMenuTest, SongMenuReachesLyricsAndDownloads) {
    test::DemoServiceRunner demo;
    Shell& s = startWithoutPlayer(demo.base());
    MainWindow* w = s.mainWindow();
    w->keywordBox()->setEditText(QStringLiteral("的"));
    s.bindings()->search().keywordBoxKey(13);
    ASSERT_TRUE(test::WaitFor([&] { return w->resultList()->count() > 1; }));

    w->showLyricsAction()->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return s.lyrics()->window() && s.lyrics()->window()->isVisible(); }));
    EXPECT_EQ(s.lyrics()->window()->windowTitle(), w->resultList()->rowText(0));
    EXPECT_FALSE(s.lyrics()->window()->textBox()->toPlainText().isEmpty());

    // The demo service has no media in this test: the address resolves and the
    // transfer fails, which the failure message reports with an empty caption.
    w->downloadActions()[2]->trigger(); // 无损flac
    ASSERT_TRUE(test::WaitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back().first, GbkText("未获取到该音质的下载链接，请更换来源后重试！"));
    EXPECT_EQ(messages.back().second, "");
    EXPECT_EQ(sounds.front(), FeedbackSound::Enter);
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), FeedbackSound::Click), sounds.end());
    EXPECT_EQ(w->windowTitle().toStdString(), s.state().baseTitle);
}

} // namespace
} // namespace brambell
