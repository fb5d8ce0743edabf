#pragma once
// The one route to sound: a thin wrapper over the audio library with the
// operations the player drives. It holds the library and nothing else; the caller
// owns every stream handle it hands out. Qt-free.
//
// Threads: any member may be called from any thread (the library locks inside).
// The UI thread pauses, seeks and sets volumes; workers open streams.
//
// Optional arguments are std::optional: an empty one takes the default named
// beside it.

#include "runtime/audio_library.h"
#include "runtime/text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace brambell {

class AudioEngine {
  public:
    explicit AudioEngine(std::shared_ptr<AudioLibrary> library);
    virtual ~AudioEngine() = default;
    AudioEngine(const AudioEngine&) = default;
    AudioEngine& operator=(const AudioEngine&) = default;

    // Opens the output: device -1 (the default device), 44100 Hz, flags 0, owner
    // window 0 unless given. True on success.
    virtual bool Init(std::optional<int> device = std::nullopt, std::optional<int> frequency = std::nullopt,
                      std::optional<int> flags = std::nullopt,
                      std::optional<std::intptr_t> window = std::nullopt);
    // Releases the output and every stream.
    virtual void Free();
    // A stream from the first source that can serve: an existing file (`file`, GBK),
    // else a non-empty memory block, else an address. `offset` (default 0) is where
    // the data starts. 0 when all three are empty (no library call) or on failure.
    // The memory block must outlive the stream. `stop` abandons opening an address.
    virtual StreamHandle CreateStream(const Text& file, const Bytes& memory, const Text& address,
                                      std::optional<int> offset = std::nullopt, std::stop_token stop = {});
    // Starts or resumes; `restart` (default false) plays from the beginning.
    virtual bool Play(StreamHandle handle, std::optional<bool> restart = std::nullopt);
    virtual void Pause(StreamHandle handle);
    // Bytes of decoded audio; -1 for an unknown handle.
    virtual std::int64_t GetPosition(StreamHandle handle);
    // Refused by the library outside 0..length; nothing changes then.
    virtual void SetPosition(StreamHandle handle, std::int64_t position);
    // Bytes of decoded audio; -1 when unknown.
    virtual std::int64_t GetLength(StreamHandle handle);
    virtual void FreeStream(StreamHandle handle);
    // Linear 0..1.
    virtual void SetVolume(StreamHandle handle, float value);
    // Overwrites `value` with the stream's volume; leaves it as it was when the
    // library refuses (no stream).
    virtual void GetVolume(StreamHandle handle, float& value);

    [[nodiscard]] AudioLibrary& library() { return *m_library; }

  private:
    std::shared_ptr<AudioLibrary> m_library;
};

// The format plug-ins loaded once the engine is initialised, in this order. The
// library decodes these formats itself, so each load only confirms the format;
// results are ignored.
inline constexpr const char* kFormatPlugins[] = {"flac", "wma", "ape", "aac"};
void LoadFormatPlugins(AudioLibrary& library);

} // namespace brambell
