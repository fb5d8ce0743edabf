/*
 * Provides the byte sources that mpv reads through a custom read-only stream protocol: a slice of
 * a regular file read with pread, or a private copy of a memory block. RegisterByteSource installs
 * OpenFn under the "brambell" protocol, with the source as user data. Each time mpv opens
 * kByteSourceAddress, a new Reader with its own position is made, and the read, seek and size
 * callbacks go through it until CloseFn deletes it. The registration keeps only the raw source
 * pointer, so the source must outlive every Reader.
 */
#include "runtime/mpv_audio_library_source.h"

#include "runtime/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brambell {
namespace {

class FileSource final : public MpvByteSource {
  public:
    FileSource(int fd, std::int64_t offset, std::int64_t size) : m_fd(fd), m_offset(offset), m_size(size) {}
    ~FileSource() override { ::close(m_fd); }

    std::int64_t Read(std::int64_t position, char* buffer, std::uint64_t size) override {
        // A position at or past the end returns 0, which mpv takes as end of stream.
        if (position < 0 || position >= m_size)
            return 0;
        // Clamps the request to the slice: with m_size 100 and position 90, a 4096-byte read asks
        // pread for 10 bytes at m_offset + 90.
        const auto want = static_cast<std::uint64_t>(m_size - position);
        // pread leaves the descriptor's file offset alone, so several Readers can share one
        // descriptor.
        const ssize_t got = ::pread(m_fd, buffer, size < want ? size : want, m_offset + position);
        return got < 0 ? -1 : got;
    }
    [[nodiscard]] std::int64_t Size() const override { return m_size; }

  private:
    int m_fd;
    std::int64_t m_offset;
    std::int64_t m_size;
};

class MemorySource final : public MpvByteSource {
  public:
    explicit MemorySource(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}

    std::int64_t Read(std::int64_t position, char* buffer, std::uint64_t size) override {
        const auto total = static_cast<std::int64_t>(m_bytes.size());
        if (position < 0 || position >= total)
            return 0;
        // Same clamping as FileSource, against the copied buffer's length.
        const auto want = static_cast<std::uint64_t>(total - position);
        const std::uint64_t n = size < want ? size : want;
        std::memcpy(buffer, m_bytes.data() + position, n);
        return static_cast<std::int64_t>(n);
    }
    [[nodiscard]] std::int64_t Size() const override { return static_cast<std::int64_t>(m_bytes.size()); }

  private:
    const std::vector<char> m_bytes;
};

// One reader of a source; mpv may open the protocol more than once.
struct Reader {
    MpvByteSource* source;
    std::int64_t position = 0;
};

std::int64_t ReadFn(void* cookie, char* buffer, std::uint64_t size) {
    auto* reader = static_cast<Reader*>(cookie);
    const std::int64_t got = reader->source->Read(reader->position, buffer, size);
    // Only bytes actually delivered move the position; 0 and -1 leave it unchanged.
    if (got > 0)
        reader->position += got;
    return got;
}

std::int64_t SeekFn(void* cookie, std::int64_t offset) {
    auto* reader = static_cast<Reader*>(cookie);
    // Seeking exactly to Size is allowed and lands at end of stream.
    if (offset < 0 || offset > reader->source->Size())
        return MPV_ERROR_GENERIC;
    reader->position = offset;
    return offset;
}

std::int64_t SizeFn(void* cookie) {
    return static_cast<Reader*>(cookie)->source->Size();
}

void CloseFn(void* cookie) {
    delete static_cast<Reader*>(cookie);
}

int OpenFn(void* userData, char* uri, mpv_stream_cb_info* info) {
    // Any other address under this protocol fails to load.
    if (std::strcmp(uri, kByteSourceAddress) != 0)
        return MPV_ERROR_LOADING_FAILED;
    // Every open gets a fresh Reader starting at position 0, freed by CloseFn.
    info->cookie = new Reader{static_cast<MpvByteSource*>(userData)};
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    return 0;
}

} // namespace

std::shared_ptr<MpvByteSource> OpenFileSource(const std::string& path, std::int64_t offset,
                                              std::int64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        BRAMBELL_LOG_WARNING(log::kLogAudio) << "cannot open " << path << ": " << std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        BRAMBELL_LOG_WARNING(log::kLogAudio) << "not a regular file: " << path;
        ::close(fd);
        return nullptr;
    }
    const std::int64_t fileSize = info.st_size;
    // An offset equal to the file size is accepted and yields an empty source.
    if (offset < 0 || offset > fileSize || length < 0) {
        BRAMBELL_LOG_WARNING(log::kLogAudio)
            << "range " << offset << "+" << length << " outside " << path << " (" << fileSize << " bytes)";
        ::close(fd);
        return nullptr;
    }
    const std::int64_t available = fileSize - offset;
    // Length 0 means the rest of the file, and a too-long length is cut: with 1000 bytes, offset
    // 200 and length 0 or 5000 give size 800.
    const std::int64_t size = length == 0 || length > available ? available : length;
    return std::make_shared<FileSource>(fd, offset, size);
}

std::shared_ptr<MpvByteSource> CopyMemorySource(const void* data, std::int64_t size) {
    // Null data or a size of zero or less gives no source.
    if (!data || size <= 0)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    return std::make_shared<MemorySource>(std::vector<char>(bytes, bytes + size));
}

bool RegisterByteSource(const MpvApi& api, mpv_handle* mpv, MpvByteSource* source) {
    const int error = api.stream_cb_add_ro(mpv, "brambell", source, OpenFn);
    // A negative result is an mpv error code.
    if (error < 0) {
        BRAMBELL_LOG_WARNING(log::kLogAudio)
            << "cannot register the byte source: " << api.error_string(error);
        return false;
    }
    return true;
}

} // namespace brambell
