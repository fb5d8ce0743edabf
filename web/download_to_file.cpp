#include "web/download_to_file.h"

#include "runtime/atomic_file.h"
#include "runtime/gbk.h"
#include "runtime/http_request.h"
#include "web/text_encoding.h"
#include "web/url_escape.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace brambell {
namespace {

bool entryExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

// The number of UTF-16 code units of a text.
int utf16Length(const Text& text) {
    return int(TextToUtf16(text, true).size() / 2);
}

} // namespace

Text FileExtension(const Text& path) {
    std::size_t dot = Text::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (GbkCharLength(path, i) == 2) {
            ++i; // both bytes of a double-byte character
            continue;
        }
        if (byte == '\\' || byte == '/' || byte == ' ') {
            dot = Text::npos;
        } else if (byte == '.') {
            dot = i;
        }
    }
    return dot == Text::npos ? Text() : path.substr(dot);
}

Text DropLastChars(const Text& text, int count) {
    Bytes units = TextToUtf16(text, true);
    const std::size_t drop = count > 0 ? std::size_t(count) * 2 : 0;
    units.resize(drop >= units.size() ? 0 : units.size() - drop);
    return Utf16ToText(units);
}

bool DownloadToFile(const Text& address, const Text& path, std::optional<int> ExistingFilePolicy,
                    std::stop_token stop) {
    const int policy = ExistingFilePolicy.value_or(kReplaceExistingFile);
    const Text fullAddress = address.find("://") == Text::npos ? "http://" + address : address;

    Text target = path;
    const std::string pathOnDisk = TextToUtf8(path);
    if (entryExists(pathOnDisk)) {
        if (policy == kReplaceExistingFile) {
            // The old file is replaced by the rename at the end of a complete transfer.
            if (CheckReplaceable(pathOnDisk))
                return false;
        } else if (policy == kNumberNewFile) {
            const Text extension = FileExtension(path);
            // The extension's length in characters, so a name is never cut inside one.
            const Text stem = DropLastChars(path, utf16Length(extension));
            for (int i = 1; i <= 99; ++i) {
                target = stem + "(" + std::to_string(i) + ")" + extension;
                if (!entryExists(TextToUtf8(target)))
                    break;
            }
        } else {
            return true;
        }
    }

    // There is no local cache to purge: every download reaches the server.
    return DownloadUrlToFile(EscapeUrl(TextToUtf8(fullAddress)), TextToUtf8(target), std::chrono::seconds(30),
                             std::move(stop));
}

} // namespace brambell
