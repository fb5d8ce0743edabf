#pragma once
// The player: one stream at a time, opened from the play address the search
// service hands out for a song row, with pause/resume, seek, volume and the
// single-track loop. Qt-free.
//
// Threads: PlayerState has one owner, the UI thread, and only the functions here
// change it, all on that thread. The two blocking steps (FetchPlayAddress,
// OpenStream) read nothing of the state and run on workers; their results come
// back to the UI thread and are applied with ApplyPlayAddress / ApplyStream.

#include "player/audio_engine.h"
#include "runtime/text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace brambell {

struct PlayerState {
    StreamHandle handle = 0;      // the current stream; 0 none
    int playing = 0;              // which way the next pause/resume toggle goes (1: pause)
    bool restart = false;         // passed to Play when a new stream starts
    float volume = 0.8f;          // linear 0..1, applied to every new stream
    std::int32_t trackLength = 0; // low 32 bits of the byte length of the stream last started; -1 unknown
    Text playAddress;             // what the last resolution returned, as it came
    Text requestAddress;          // the last resolution request
    // Position seen by the previous loop tick while the track's length is unknown.
    std::optional<std::int64_t> lastTickPosition;
};

// Bytes of decoded audio a seek moves (about 2.8 s of 44100 Hz 16-bit stereo).
inline constexpr std::int64_t kSeekStep = 500000;
// A loop tick restarts a track with fewer bytes than this left (but not exactly 1).
inline constexpr std::int32_t kLoopRestartBytes = 10000;
inline constexpr int kPlatformCount = 4; // 0 kw, 1 kg, 2 qq, 3 wyy

// The request for the play address of song row `row` (0-based; it uses playKeys[row]):
// base + the platform's path + play key + "&qn=1&shykey=" + key. Empty when no row
// is selected, the row has no play key, or the platform is not one of the four.
[[nodiscard]] std::optional<Text> PlayRequestAddress(int row, const std::vector<Text>& playKeys, int platform,
                                                     const Text& serviceBase, const Text& serviceKey);

// The service's answer to the play-address request, by address; empty on failure.
using PlayAddressFetch = std::function<Bytes(const Text& url, std::stop_token stop)>;

// Worker: asks the service and decodes the whole body; nothing is trimmed.
[[nodiscard]] Text FetchPlayAddress(const PlayAddressFetch& fetch, const Text& requestAddress,
                                    std::stop_token stop = {});
// UI thread: the resolution's answer becomes the play address, and the current
// stream is forgotten. Returns that stream, which the caller frees before it opens
// the next one (the song playing stops there); freeing can take milliseconds, so a
// caller on the UI thread hands it to the worker that opens the next stream.
[[nodiscard]] StreamHandle TakePlayAddress(PlayerState& state, Text playAddress);
// TakePlayAddress, then the old stream freed at once.
void ApplyPlayAddress(PlayerState& state, AudioEngine& engine, Text playAddress);
// Worker: opens a stream from the play address; 0 on failure.
[[nodiscard]] StreamHandle OpenStream(AudioEngine& engine, const Text& playAddress,
                                      std::stop_token stop = {});
// UI thread: the new stream becomes current and plays at the stored volume.
void ApplyStream(PlayerState& state, AudioEngine& engine, StreamHandle handle);

// The same steps in one go on the calling thread. Returns false (nothing done)
// when PlayRequestAddress gives nothing.
bool ResolveAndPlay(PlayerState& state, AudioEngine& engine, const PlayAddressFetch& fetch, int row,
                    const std::vector<Text>& playKeys, int platform, const Text& serviceBase,
                    const Text& serviceKey);
void StartPlayback(PlayerState& state, AudioEngine& engine);

// Pauses when the playing flag is 1, otherwise plays (no restart); flips the flag.
void TogglePause(PlayerState& state, AudioEngine& engine);
// Position + delta goes to the library unchanged (a negative target is refused there).
void Seek(PlayerState& state, AudioEngine& engine, std::int64_t delta);

// One volume step in 32-bit float: up by 0.05 with a cap of 0.99 once above 1,
// down by 0.05 with a floor of 0.01.
[[nodiscard]] float RaisedVolume(float volume);
[[nodiscard]] float LoweredVolume(float volume);
// The stream's volume replaces the stored one (unchanged with no stream), then one
// step; the result is stored, then applied.
void VolumeUp(PlayerState& state, AudioEngine& engine);
void VolumeDown(PlayerState& state, AudioEngine& engine);

// A tick of the loop timer. On Restart the current stream has been freed and the
// caller opens the play address again (OpenStream, then ApplyStream).
enum class LoopAction { None, Restart };
[[nodiscard]] LoopAction LoopTick(PlayerState& state, AudioEngine& engine);

} // namespace brambell
