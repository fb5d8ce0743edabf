#pragma once
// The files beside the program and the download folder: the updater `update`,
// "help.txt", and $HOME/Brambell. UI thread only.

#include <QUrl>
#include <filesystem>
#include <functional>

class QWidget;

namespace brambell {

struct AppState;

// Opens a file or folder with the desktop's associated program (the shell's
// "open"); tests replace it.
using UrlOpener = std::function<bool(const QUrl&)>;
[[nodiscard]] UrlOpener DesktopUrlOpener();

[[nodiscard]] std::filesystem::path UpdaterPath(const AppState& state);

// True when the updater exists as a file (not a folder).
[[nodiscard]] bool UpdaterPresent(const AppState& state);

// Starts the updater detached, without arguments and without a window of its own;
// the result is not looked at.
void LaunchUpdater(const AppState& state);

// Opens "help.txt" of the program folder; a missing file gives no message.
void OpenHotKeyHelp(const AppState& state, const UrlOpener& open);

// The download folder, $HOME/Brambell.
[[nodiscard]] std::filesystem::path DefaultDownloadFolder();

// Creates the folder (one level; failure ignored).
void CreateDownloadFolder(const std::filesystem::path& folder);

// "打开下载目录(&o)": opens the folder, or says that nothing was downloaded yet.
void OpenDownloadFolder(QWidget* parent, const std::filesystem::path& folder, const UrlOpener& open);

} // namespace brambell
