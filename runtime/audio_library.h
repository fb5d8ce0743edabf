#pragma once
// The audio library that the audio engine drives, call for call: initialise an output
// device, enumerate devices, open streams from a file, a memory block or an address,
// play, pause, seek, query and free them, set and read their volume. Qt-free.
//
// Implemented over libmpv, bound at run time (CreateMpvAudioLibrary); tests replace it
// with a recording fake where the order of calls matters.
//
// Units: positions and lengths are bytes of decoded 16-bit PCM at the stream's own
// rate and channels (bytes = frames x channels x 2). Volume is linear, 0..1.
//
// Threads: every member may be called from any thread (the UI thread pauses, seeks and
// sets volumes while a worker opens the next stream); implementations lock inside.

#include <cstdint>
#include <stop_token>
#include <string>

namespace brambell {

// 0 means no stream. A live handle is never reused while it is alive.
using StreamHandle = std::uint32_t;

// Position and length mode: bytes of decoded audio.
inline constexpr int kPositionBytes = 0;
// Channel attribute: volume (linear float 0..1).
inline constexpr int kAttributeVolume = 2;

// One output device as enumeration reports it. Texts are UTF-8.
struct AudioDeviceInfo {
    std::string name;
    std::string driver;
    std::uint32_t flags = 0;
};

class AudioLibrary {
  public:
    virtual ~AudioLibrary() = default;

    // Opens output `device` (-1 the default device, n >= 1 the n-th real device) at
    // `frequency` Hz. `window` identifies the owner window (0: none). True on success.
    virtual bool Init(int device, int frequency, int flags, std::intptr_t window) = 0;
    // Releases the output and every stream; their handles become unknown.
    virtual bool Free() = 0;
    // Device n >= 1 (the silent device 0 is never listed). False when there is none.
    virtual bool GetDeviceInfo(int device, AudioDeviceInfo& info) = 0;
    // Format plug-ins: nonzero when the format can be decoded (always, over libmpv).
    virtual std::uint32_t PluginLoad(const std::string& file, int flags) = 0;
    // Gets ready so that the next stream opens without delay (binds the library, prepares
    // an idle player). May block for a while: call it off the UI thread. False when the
    // library cannot be used.
    virtual bool Warm() { return true; }

    // A stream from a file (memory false: `file` is a NUL-terminated path in the local
    // code page) or from a memory block (memory true: `file` points at `length` bytes).
    // `offset` is where the data starts. 0 on failure.
    virtual StreamHandle StreamCreateFile(bool memory, const void* file, std::int64_t offset,
                                          std::int64_t length, int flags) = 0;
    // A stream from an http or https address (any other scheme fails). Blocks until
    // the stream is ready to play or has failed; `stop` abandons the wait (result 0).
    virtual StreamHandle StreamCreateUrl(const std::string& url, int offset, int flags,
                                         std::stop_token stop = {}) = 0;

    // Starts or resumes playback; `restart` plays from the beginning.
    virtual bool ChannelPlay(StreamHandle handle, bool restart) = 0;
    virtual bool ChannelPause(StreamHandle handle) = 0;
    // -1 when the handle is unknown.
    virtual std::int64_t ChannelGetPosition(StreamHandle handle, int mode) = 0;
    // Refused (false, nothing changes) outside 0..length or for an unknown handle.
    virtual bool ChannelSetPosition(StreamHandle handle, std::int64_t position, int mode) = 0;
    // -1 when the length cannot be known or the handle is unknown.
    virtual std::int64_t ChannelGetLength(StreamHandle handle, int mode) = 0;
    virtual bool StreamFree(StreamHandle handle) = 0;
    // kAttributeVolume only. GetAttribute returns exactly the value last set.
    virtual bool ChannelSetAttribute(StreamHandle handle, int attribute, float value) = 0;
    virtual bool ChannelGetAttribute(StreamHandle handle, int attribute, float& value) = 0;
};

} // namespace brambell
