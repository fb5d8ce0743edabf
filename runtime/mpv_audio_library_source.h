#pragma once
// Streams from a local file or a memory block reach libmpv through a read-only stream
// protocol of our own ("brambell://"), so that a byte offset into a file and a block
// in memory are played exactly as given, and mpv never opens a path or address itself.

#include "runtime/mpv_binding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brambell {

// Bytes that mpv reads from; thread-safe reads at any position (mpv reads on its demuxer
// thread while the owner may be destroying the player).
class MpvByteSource {
  public:
    virtual ~MpvByteSource() = default;
    // Copies up to `size` bytes at `position`; 0 at the end, -1 on error.
    virtual std::int64_t Read(std::int64_t position, char* buffer, std::uint64_t size) = 0;
    [[nodiscard]] virtual std::int64_t Size() const = 0;
};

// The bytes of `path` (UTF-8) from `offset`, `length` bytes (0: to the end). Null when
// the file cannot be opened or the range lies outside it (the cause goes to the log).
std::shared_ptr<MpvByteSource> OpenFileSource(const std::string& path, std::int64_t offset,
                                              std::int64_t length);
// A copy of `size` bytes at `data`. Null when empty.
std::shared_ptr<MpvByteSource> CopyMemorySource(const void* data, std::int64_t size);

// The address a player loads after RegisterByteSource.
inline constexpr const char* kByteSourceAddress = "brambell://source";

// Makes `source` readable by `mpv` at kByteSourceAddress. `source` must stay alive until
// the player has been destroyed (mpv_terminate_destroy closes every reader first).
bool RegisterByteSource(const MpvApi& api, mpv_handle* mpv, MpvByteSource* source);

} // namespace brambell
