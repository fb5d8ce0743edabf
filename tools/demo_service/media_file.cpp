/*
 * The constructor resolves the folder, then the name joined to it, to real paths and refuses a
 * result outside the folder. It then opens the file without following links and keeps the
 * descriptor only for a regular file, with its size and a content type from the name's extension.
 * Any failure leaves the descriptor at -1 and the reason in m_error.
 */
#include "media_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brambell::demo {
namespace {

// Whether `inner` lies below `folder`; both are real paths (no links, no dots).
bool liesInside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
    const std::filesystem::path relative = inner.lexically_relative(folder);
    // An empty relative path or "." means the file is the folder itself; a first segment ".."
    // means it lies elsewhere, e.g. "/m/a.mp3" against "/m" gives "a.mp3", against "/n" gives
    // "../m/a.mp3".
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string contentTypeOf(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (extension == "mp3")
        return "audio/mp3"; // as the service has always named it
    if (extension == "flac")
        return "audio/flac";
    return "application/octet-stream";
}

} // namespace

MediaFile::MediaFile(const std::filesystem::path& mediaDir, std::string_view name) {
    if (mediaDir.empty()) {
        m_error = "no media folder";
        return;
    }
    std::error_code ec;
    const auto folder = std::filesystem::canonical(mediaDir, ec);
    if (ec) {
        m_error = "media folder " + mediaDir.string() + ": " + ec.message();
        return;
    }
    // canonical fails for a name that does not exist, so a missing file stops here with the
    // system's message.
    const auto file = std::filesystem::canonical(folder / std::string(name), ec);
    if (ec) {
        m_error = ec.message();
        return;
    }
    if (!liesInside(file, folder)) {
        m_error = "leads out of the media folder, to " + file.string();
        return;
    }
    // The real path has no links left; O_NOFOLLOW keeps a link put there since
    // from being followed.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    struct stat info {};
    // A folder or device that passed the path checks is turned away here, and the descriptor it
    // opened is closed.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = "not a plain file";
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = static_cast<long long>(info.st_size);
    m_contentType = contentTypeOf(name);
}

MediaFile::~MediaFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string MediaFile::readAll() const {
    // Sized from the fstat size; if the file shrank since, a 0-byte read ends the loop and the
    // string is cut to what arrived.
    std::string out(static_cast<std::size_t>(m_size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

} // namespace brambell::demo
