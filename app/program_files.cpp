/*
 * Builds paths to files beside the program and to the download folder, and checks them with the
 * error_code overloads of std::filesystem, so a failing check reads as absent instead of throwing.
 * Files are opened through the caller's UrlOpener, and the updater runs as a detached process.
 */
#include "app/program_files.h"

#include "app/app_state.h"
#include "app/message_box.h"
#include "app/qt_text.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <system_error>

namespace brambell {

namespace {
QString PathString(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}
} // namespace

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::filesystem::path UpdaterPath(const AppState& state) {
    return state.programDir / "update";
}

bool UpdaterPresent(const AppState& state) {
    std::error_code ec;
    const auto status = std::filesystem::status(UpdaterPath(state), ec);
    // Status follows links, so a link to a file counts; an error, a missing path or a folder all
    // give false.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void LaunchUpdater(const AppState& state) {
    // No arguments and no working folder of its own: it inherits ours.
    (void)QProcess::startDetached(PathString(UpdaterPath(state)), {});
}

void OpenHotKeyHelp(const AppState& state, const UrlOpener& open) {
    const auto help = state.programDir / "help.txt";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(help, ec))
        return;
    open(QUrl::fromLocalFile(PathString(help)));
}

std::filesystem::path DefaultDownloadFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the working folder, giving "./Brambell".
    return std::filesystem::path(home && *home ? home : ".") / "Brambell";
}

void CreateDownloadFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directory(folder, ec); // exists already, or cannot: both ignored
}

void OpenDownloadFolder(QWidget* parent, const std::filesystem::path& folder, const UrlOpener& open) {
    std::error_code ec;
    // A failing check shows the message, just as a missing folder does.
    if (std::filesystem::is_directory(folder, ec)) {
        open(QUrl::fromLocalFile(PathString(folder)));
        return;
    }
    ShowInformation(parent, GbkText("您还没有下载过歌曲哦！"), GbkText("温馨提示："));
}

} // namespace brambell
