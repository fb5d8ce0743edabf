#pragma once
// INI settings file with the semantics of the Windows profile-string functions.
// GBK bytes on disk; section and key names compared without regard to ASCII case;
// a missing file, section or key reads as empty. Reads are cut at 10239 bytes (a
// 10240-byte buffer with its terminator). A write changes only its own line, keeps
// every other byte of the file, and replaces the file atomically.
// Only a regular file is read: anything else at the path (a directory, a FIFO, a
// device) reads as empty and is never replaced. A file without write permission (see
// CheckReplaceable) is read as usual and never written. Nothing throws; every such
// failure is logged under log::kLogIni with the path and the cause.
// Called on the UI thread only; the updater companion takes a file lock around its
// own read-modify-write (see IniFileLock).

#include "runtime/text.h"

#include <filesystem>

namespace brambell {

[[nodiscard]] Text IniRead(const std::filesystem::path& file, const Text& section, const Text& key);
// Returns false when the file could not or must not be written; the old file is then
// unchanged.
bool IniWrite(const std::filesystem::path& file, const Text& section, const Text& key, const Text& value);

// Holds an advisory lock (flock on "<file>.lock") for a read-modify-write shared with
// another process. Blocks until the lock is had; released on destruction.
class IniFileLock {
  public:
    explicit IniFileLock(const std::filesystem::path& file);
    ~IniFileLock();
    IniFileLock(const IniFileLock&) = delete;
    IniFileLock& operator=(const IniFileLock&) = delete;

  private:
    int m_fd = -1;
};

} // namespace brambell

namespace brambell::ini_detail {

// Test seam: when set, called after the new contents are written and flushed to the
// temporary file and before it replaces the settings file. Returning false abandons
// the write as a failed one. Never set outside tests.
using BeforeReplaceHook = bool (*)(const std::filesystem::path& temporary);
void SetBeforeReplaceHook(BeforeReplaceHook hook);

} // namespace brambell::ini_detail
