// Quitting with background work under way: a search waiting on a service that never
// answers and a long download. Closing the main window stops and joins both within
// the quit bound, leaves no temporary file, and (under AddressSanitizer) no leak.
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/search_controller.h"
#include "shell_fixture.h"
#include "support/trickling_server.h"
#include "web/download_to_file.h"
#include "web/url_escape.h"

#include <QComboBox>
#include <chrono>

namespace brambell::test {
namespace {

class QuitTest : public ShellFixture {};

TEST_F(QuitTest, ClosingTheWindowStopsASearchAndADownloadWithin300Ms) {
    using namespace std::chrono;
    TricklingServer silentService(milliseconds(0), 0);         // accepts, never answers
    TricklingServer slowMedia(milliseconds(1), 1'000'000'000); // a byte a millisecond, for weeks
    writeUpdater();
    setIni("update", "alert", "1");
    ASSERT_TRUE(startUp());
    MainWindow* window = shell->mainWindow();
    shell->state().serviceBaseUrl = silentService.url(""); // no trailing slash, like the settings give it

    window->keywordBox()->setEditText(QStringLiteral("晴天"));
    shell->bindings()->search().keywordBoxKey(13);
    const Text target = Utf8ToText((downloadFolder / "long.mp3").string());
    std::atomic<bool> downloaded{true};
    shell->tasks().Start([&, url = Utf8ToText(slowMedia.url("/long.mp3"))](std::stop_token stop) {
        downloaded = DownloadToFile(url, target, std::nullopt, stop);
    });

    // Both under way: the service holds the search's connection, and the download's
    // temporary file is growing beside its target.
    auto filesInDownloads = [this] {
        return std::distance(std::filesystem::directory_iterator(downloadFolder),
                             std::filesystem::directory_iterator());
    };
    ASSERT_TRUE(WaitFor([&] { return silentService.open() == 1 && filesInDownloads() == 1; }));
    ASSERT_EQ(shell->tasks().Running(), 2u);

    const auto start = steady_clock::now();
    window->close();
    const auto took = steady_clock::now() - start;
    EXPECT_LT(took, milliseconds(300)) << duration_cast<milliseconds>(took).count() << " ms";
    EXPECT_EQ(shell->tasks().Running(), 0u);
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(filesInDownloads(), 0) << "a temporary file was left behind";
    // Nothing starts any more once the program is quitting.
    EXPECT_EQ(shell->tasks().Start([](std::stop_token) {}), 0u);
    EXPECT_TRUE(WaitFor([&] { return silentService.open() == 0 && slowMedia.open() == 0; }));
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace brambell::test
