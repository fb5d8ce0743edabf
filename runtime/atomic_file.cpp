/*
 * Replaces files by writing a hidden temporary file beside the target and renaming it into place,
 * using POSIX calls directly. The constructor creates the uniquely named file with O_EXCL, and the
 * caller writes through Fd(). Commit copies the old file's mode, fsyncs, closes, consults
 * beforeRename, renames and fsyncs the folder. The destructor closes any open descriptor and
 * unlinks a created file that was never committed. WriteFileAtomically runs that sequence for one
 * buffer.
 */
#include "runtime/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brambell {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// At most `limit` bytes from the start of a UTF-8 file name, never ending inside a
// character: vfat, exFAT and NTFS folders refuse a name that is not valid UTF-8.
std::string leadingBytesOfName(const std::string& name, std::size_t limit) {
    if (name.size() <= limit)
        return name;
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands on a character start: a
    // three-byte character at bytes 63..65 with limit 64 gives end 63, dropping it whole.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; a short write advances `done` and the
            // loop asks for the rest.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto folder = m_target.parent_path();
    // Only EEXIST leads to another name, for up to 100 tries; any other error ends the loop with
    // m_error set.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // Part of the target's name only, so that a long name still leaves room.
        std::string name(1, '.');
        name += leadingBytesOfName(m_target.filename().string(), 64);
        name += '.';
        // The pid, the process-wide atomic counter and a random number keep names apart between
        // processes, between threads, and across runs that reuse a pid.
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter++);
        name += '-';
        name += std::to_string(random() % 1000000);
        name += ".part";
        m_path = folder.empty() ? std::filesystem::path(name) : folder / name;
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_created = true;
        } else {
            m_error = lastError();
            if (errno != EEXIST)
                break;
        }
    }
    // A collision recorded on an earlier attempt is cleared once a later attempt succeeds.
    if (m_fd >= 0)
        m_error.clear();
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_created && !m_committed)
        ::unlink(m_path.c_str());
}

bool AtomicFile::Commit(const std::function<bool(const std::filesystem::path&)>& beforeRename) {
    if (m_fd < 0) {
        if (!m_error)
            m_error = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    struct stat old {};
    // The replaced file's permission bits are carried over; when stat fails because no file exists
    // yet, the mode from creation (0666 less the umask) stays.
    if (::stat(m_target.c_str(), &old) == 0)
        ::fchmod(m_fd, old.st_mode & 07777);
    bool ok = ::fsync(m_fd) == 0;
    if (!ok)
        m_error = lastError();
    // A close failure is recorded only when fsync succeeded, so m_error keeps the first failure.
    if (::close(m_fd) != 0 && ok) {
        m_error = lastError();
        ok = false;
    }
    // The descriptor is closed either way, so the destructor must not close it again.
    m_fd = -1;
    if (ok && beforeRename && !beforeRename(m_path)) {
        m_error = std::make_error_code(std::errc::operation_canceled);
        ok = false;
    }
    if (ok && ::rename(m_path.c_str(), m_target.c_str()) != 0) {
        m_error = lastError();
        ok = false;
    }
    if (!ok)
        return false;
    m_committed = true;
    // Make the rename itself durable.
    const auto folder = m_target.parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::error_code WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                    const std::function<bool(const std::filesystem::path&)>& beforeRename) {
    std::error_code ec;
    std::filesystem::path file = target;
    // When the target is a link, canonical resolves the whole chain, so the file at its end is
    // replaced and the link itself survives.
    if (std::filesystem::is_symlink(target, ec)) {
        file = std::filesystem::canonical(target, ec);
        if (ec)
            return ec;
    }
    AtomicFile out(file);
    if (!out.Valid())
        return out.Error();
    if (!writeAll(out.Fd(), data))
        return lastError();
    if (!out.Commit(beforeRename))
        return out.Error();
    return {};
}

std::error_code CheckReplaceable(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {}; // nothing there (or vanished meanwhile): nothing to keep
    if (S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return std::make_error_code(std::errc::permission_denied);
    if (::access(path.c_str(), W_OK) != 0)
        return lastError();
    return {};
}

} // namespace brambell
