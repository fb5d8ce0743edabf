#pragma once
// Opening a file of the media folder for an answer. The file's real path, after
// every symbolic link is followed, must lie inside the folder's own real path:
// a link that leads out of the folder opens nothing.

#include <filesystem>
#include <string>
#include <string_view>

namespace brambell::demo {

class MediaFile {
  public:
    // `name` is a single file name (see MediaNameOf). On failure the object is
    // empty and `error()` says why, for the service's log.
    MediaFile(const std::filesystem::path& mediaDir, std::string_view name);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] long long size() const { return m_size; }
    // The whole file; what could not be read is missing from the end.
    [[nodiscard]] std::string readAll() const;
    // "audio/mp3" and the like, by the name's extension.
    [[nodiscard]] std::string contentType() const { return m_contentType; }

  private:
    int m_fd = -1;
    long long m_size = 0;
    std::string m_contentType;
    std::string m_error;
};

} // namespace brambell::demo
