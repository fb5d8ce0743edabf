// Start-up and closing: the settings keys, the update log at start, the updater
// check, and what the window holds afterwards.
#include "app/main_window.h"
#include "shell_fixture.h"

#include <QComboBox>
#include <QLineEdit>

namespace brambell::test {
namespace {

class StartUpTest : public ShellFixture {};

// No setIni runs before startUp, so the settings file starts absent; the test covers what start-up
// writes, what the window shows afterwards, and what closing writes.
TEST_F(StartUpTest, FirstStartWithoutSettingsFile) {
    writeUpdater();
    Text nameWhileOpen, alertWhileOpen, sourceWhileOpen;
    // The callback runs while the update-log window is open, so these three reads take the
    // settings file at that moment, before start-up has finished.
    ASSERT_TRUE(startUp([&](QWidget*) {
        nameWhileOpen = ini("update", "name");
        alertWhileOpen = ini("update", "alert");
        sourceWhileOpen = ini("来源", "1");
    }));
    EXPECT_TRUE(logShown);
    // While the log was open the file held only the program's name.
    EXPECT_EQ(nameWhileOpen, "brambell");
    EXPECT_EQ(alertWhileOpen, "");
    EXPECT_EQ(sourceWhileOpen, "");
    // Once the log has closed, alert reads "1"; a later start on this file then skips the log, as
    // the next test shows for the value "1".
    EXPECT_EQ(ini("update", "alert"), "1");

    MainWindow* w = shell->mainWindow();
    EXPECT_TRUE(w->isVisible());
    // With no keyword key stored, the box starts empty and the first platform is selected.
    EXPECT_EQ(w->keywordBox()->currentText(), QString());
    EXPECT_EQ(w->sourceBox()->currentIndex(), 0);
    EXPECT_EQ(w->sourceBox()->currentText(), QStringLiteral("酷我音乐"));
    // With no "up" key, the title is the base name followed by an empty version.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Brambell_"));
    EXPECT_EQ(shell->state().baseTitle, "Brambell_");
    // The download folder is created during start-up; a failed start leaves it absent (see
    // MissingUpdaterEndsTheProgramWritingNothing).
    EXPECT_TRUE(std::filesystem::is_directory(downloadFolder));
    EXPECT_EQ(singleInstanceNames, std::vector<std::string>{"brambell"});
    EXPECT_TRUE(messages.empty());
    // The updater is launched asynchronously, so the test polls for it rather than checking
    // straight after startUp.
    EXPECT_TRUE(WaitFor([this] { return updaterRan(); })) << "the updater was not launched";
    EXPECT_EQ(player->calls, std::vector<std::string>{"init"});
    // With no stored volume, init leaves the player at 0.8.
    EXPECT_FLOAT_EQ(player->volume, 0.8f);
    EXPECT_FALSE(player->restart);

    // The control box is off: a title, no system menu or buttons.
    EXPECT_TRUE(w->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    w->close();
    // Closing writes the selected source index, here the default 0.
    EXPECT_EQ(ini("来源", "1"), "0");
    // Freeing the engine is the last recorded player call on close.
    EXPECT_EQ(player->calls.back(), "free");
}

// Only "1" and "2x" suppress the log; "yes" and "0" show it. Showing the log rewrites alert to
// "1", while a suppressed log leaves the value as written, so "2x" stays "2x".
TEST_F(StartUpTest, AlertDecidesWhetherTheLogIsShown) {
    const struct {
        const char* alert;
        bool shown;
    } cases[] = {{"1", false}, {"yes", true}, {"0", true}, {"2x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        writeUpdater();
        setIni("update", "alert", c.alert);
        // The fixture's flag is reset for each case, or a true from the previous iteration would
        // carry over.
        logShown = false;
        ASSERT_TRUE(startUp());
        EXPECT_EQ(logShown, c.shown);
        EXPECT_EQ(ini("update", "alert"), c.shown ? "1" : c.alert);
        // Destroying the shell lets the next case start afresh against the same settings file.
        shell.reset();
    }
}

// A saved index of 3 selects the fourth platform at start; choosing index 2 before closing makes
// close store "2", so the user's choice wins over the loaded value.
TEST_F(StartUpTest, SavedSourceAndTheUsersChoiceOnClosing) {
    writeUpdater();
    setIni("update", "alert", "1");
    setIni("来源", "1", "3");
    ASSERT_TRUE(startUp());
    MainWindow* w = shell->mainWindow();
    EXPECT_EQ(w->sourceBox()->currentText(), QStringLiteral("网易云"));
    w->sourceBox()->setCurrentIndex(2); // "qq音乐"
    w->close();
    EXPECT_EQ(ini("来源", "1"), "2");
}

// Indexes past the last platform (4, 99) and negative ones fall back to index 0, and closing then
// replaces the stored value with "0".
TEST_F(StartUpTest, SavedSourceOutsideThePlatformsStartsOnTheFirst) {
    for (const char* saved : {"4", "-1", "99"}) {
        SCOPED_TRACE(saved);
        writeUpdater();
        setIni("update", "alert", "1");
        setIni("来源", "1", saved);
        ASSERT_TRUE(startUp());
        EXPECT_EQ(shell->mainWindow()->sourceBox()->currentIndex(), 0);
        shell->mainWindow()->close();
        EXPECT_EQ(ini("来源", "1"), "0");
        shell.reset();
    }
}

// The "up" value supplies the version shown after the base title. The saved keyword is restored
// with the caret after its last character and nothing selected, so typing appends rather than
// replacing it.
TEST_F(StartUpTest, VersionInTheTitleAndKeywordWithCaretAtItsEnd) {
    writeUpdater();
    setIni("update", "alert", "1");
    setIni("update", "up", "2.5");
    setIni("关键词", "1", "周杰伦 晴天");
    ASSERT_TRUE(startUp());
    MainWindow* w = shell->mainWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Brambell_2.5"));
    EXPECT_EQ(shell->state().versionText, "2.5");
    QLineEdit* edit = w->keywordBox()->lineEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("周杰伦 晴天"));
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    EXPECT_FALSE(edit->hasSelectedText());
    // "up" belongs to the updater: the program never writes it.
    w->close();
    EXPECT_EQ(ini("update", "up"), "2.5");
}

// A directory named "update" does not count as the updater: startUp returns false after exactly
// one message box and creates nothing, neither the settings file nor the download folder, and the
// engine is never started.
TEST_F(StartUpTest, MissingUpdaterEndsTheProgramWritingNothing) {
    std::filesystem::create_directory(programDir / "update"); // a folder is not the updater
    EXPECT_FALSE(startUp());
    ASSERT_EQ(messages.size(), 1u);
    // Both message texts are compared as GbkText, the encoding the message box receives.
    EXPECT_EQ(messages[0].first, GbkText("缺少必要组件，程序退出！"));
    EXPECT_EQ(messages[0].second, GbkText("温馨提示："));
    EXPECT_FALSE(logShown);
    EXPECT_FALSE(std::filesystem::exists(settings()));
    EXPECT_FALSE(std::filesystem::exists(downloadFolder));
    EXPECT_TRUE(player->calls.empty()); // no engine was started
}

TEST_F(StartUpTest, ServiceAddressComesFromTheEnvironmentWithoutTrailingSlash) {
    // A trailing slash on the environment address is stripped, so the base URL ends at the port.
    setenv("BRAMBELL_SERVICE_URL", "http://127.0.0.1:5000/", 1);
    setenv("BRAMBELL_SERVICE_KEY", "k1", 1);
    makeShell();
    EXPECT_EQ(shell->state().serviceBaseUrl, "http://127.0.0.1:5000");
    EXPECT_EQ(shell->state().serviceKey, "k1");
    // The variables are unset before the second shell so that the built-in default is used; setenv
    // changes the whole process, so leaving them set would also affect later tests.
    unsetenv("BRAMBELL_SERVICE_URL");
    unsetenv("BRAMBELL_SERVICE_KEY");
    shell.reset();
    makeShell();
    EXPECT_FALSE(shell->state().serviceBaseUrl.empty());
    EXPECT_NE(shell->state().serviceBaseUrl.back(), '/');
}

} // namespace
} // namespace brambell::test
