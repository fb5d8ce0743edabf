#pragma once
// Replacing a file so that a reader, or a crash, finds either the old contents or the
// new ones, never a mix: the new contents go to a temporary file beside the target,
// are flushed to disk and renamed over the target. Used by the settings store and by
// downloads. Qt-free; callable from any thread.

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace brambell {

// An exclusively created, hidden temporary file beside its target
// (".<leading part of the name>.<pid>-<n>-<random>.part"). Owned by one thread at a
// time. Removed on destruction unless Commit() put it in the target's place.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Whether the temporary file was created; when not, Error() says why.
    [[nodiscard]] bool Valid() const { return m_fd >= 0; }
    // Open for writing until Commit(); the caller writes the new contents here.
    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] const std::filesystem::path& TemporaryPath() const { return m_path; }
    // The first failure seen (creating, flushing, renaming); empty while none.
    [[nodiscard]] std::error_code Error() const { return m_error; }

    // Flushes the contents to disk, gives the file the permissions of the file it
    // replaces (a new file keeps those it was created with), renames it over the
    // target and makes the rename durable. `beforeRename`, when given, runs after the
    // flush and may abandon the replacement by returning false. Returns false on any
    // failure; the target is then unchanged.
    bool Commit(const std::function<bool(const std::filesystem::path&)>& beforeRename = {});

  private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
    std::error_code m_error;
};

// Replaces `target` with `data` through an AtomicFile. A symbolic link at `target`
// stays a link: the file it points at is replaced. Returns the failure, or an empty
// error code on success.
std::error_code
WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                    const std::function<bool(const std::filesystem::path&)>& beforeRename = {});

// Why the entry at `path` must not be replaced, or an empty error code when it may
// (a missing entry may). A directory may not (EISDIR), nor a file without write
// permission: one with no write bit at all (a file the user made read-only stays so
// even for root) or none for this process (EACCES).
[[nodiscard]] std::error_code CheckReplaceable(const std::filesystem::path& path);

} // namespace brambell
