#include "player/player_control.h"

#include "runtime/log.h"
#include "web/text_encoding.h"

namespace brambell {

namespace {

// The path of the play-address request, per platform index.
constexpr const char* kPlayPaths[kPlatformCount] = {
    "/api/?type=kw_url&id=",  // kw: the play key is the song's id
    "/api/?type=kg_url&",     // kg: the play key is a ready query fragment
    "/api/?type=qq_url&",     // qq: likewise
    "/api/?type=wyy_url&id=", // wyy: the song's id
};

std::int32_t Low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

} // namespace

std::optional<Text> PlayRequestAddress(int row, const std::vector<Text>& playKeys, int platform,
                                       const Text& serviceBase, const Text& serviceKey) {
    if (row < 0 || static_cast<std::size_t>(row) >= playKeys.size())
        return std::nullopt;
    if (platform < 0 || platform >= kPlatformCount) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer) << "no play path for platform " << platform;
        return std::nullopt;
    }
    return serviceBase + kPlayPaths[platform] + playKeys[static_cast<std::size_t>(row)] +
           "&qn=1&shykey=" + serviceKey;
}

Text FetchPlayAddress(const PlayAddressFetch& fetch, const Text& requestAddress, std::stop_token stop) {
    const Bytes body = fetch(requestAddress, stop);
    if (body.empty() && !stop.stop_requested()) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer) << "empty play address from " << requestAddress;
    }
    return DecodeResponseText(body);
}

StreamHandle TakePlayAddress(PlayerState& state, Text playAddress) {
    state.playAddress = std::move(playAddress);
    // Forget the handle being freed: the library may hand the same number to a
    // later stream, which a second free would then end.
    const StreamHandle previous = state.handle;
    state.handle = 0;
    return previous;
}

void ApplyPlayAddress(PlayerState& state, AudioEngine& engine, Text playAddress) {
    engine.FreeStream(TakePlayAddress(state, std::move(playAddress)));
}

StreamHandle OpenStream(AudioEngine& engine, const Text& playAddress, std::stop_token stop) {
    return engine.CreateStream(Text{}, Bytes{}, playAddress, std::nullopt, stop);
}

void ApplyStream(PlayerState& state, AudioEngine& engine, StreamHandle handle) {
    state.handle = handle;
    state.lastTickPosition.reset();
    engine.Play(handle, state.restart);
    engine.SetVolume(handle, state.volume);
    state.trackLength = Low32(engine.GetLength(handle));
    state.playing = 1;
}

bool ResolveAndPlay(PlayerState& state, AudioEngine& engine, const PlayAddressFetch& fetch, int row,
                    const std::vector<Text>& playKeys, int platform, const Text& serviceBase,
                    const Text& serviceKey) {
    std::optional<Text> request = PlayRequestAddress(row, playKeys, platform, serviceBase, serviceKey);
    if (!request)
        return false;
    state.requestAddress = *request;
    ApplyPlayAddress(state, engine, FetchPlayAddress(fetch, *request));
    StartPlayback(state, engine);
    return true;
}

void StartPlayback(PlayerState& state, AudioEngine& engine) {
    ApplyStream(state, engine, OpenStream(engine, state.playAddress));
}

void TogglePause(PlayerState& state, AudioEngine& engine) {
    if (state.playing == 1) {
        engine.Pause(state.handle);
        state.playing = 0;
    } else {
        engine.Play(state.handle);
        state.playing = 1;
    }
}

void Seek(PlayerState& state, AudioEngine& engine, std::int64_t delta) {
    const std::int64_t position = engine.GetPosition(state.handle);
    engine.SetPosition(state.handle, position + delta);
}

// The step is taken in 32-bit float and stored as one; the comparison with the
// caps is made in double, so 1.0 itself stays and only a real overshoot is capped.
float RaisedVolume(float volume) {
    float v = volume + 0.05f;
    if (static_cast<double>(v) - 1.0 > 0.0000001)
        v = 0.99f;
    return v;
}

float LoweredVolume(float volume) {
    float v = volume - 0.05f;
    if (static_cast<double>(v) - 0.01 < -0.0000001)
        v = 0.01f;
    return v;
}

void VolumeUp(PlayerState& state, AudioEngine& engine) {
    engine.GetVolume(state.handle, state.volume);
    state.volume = RaisedVolume(state.volume);
    engine.SetVolume(state.handle, state.volume);
}

void VolumeDown(PlayerState& state, AudioEngine& engine) {
    engine.GetVolume(state.handle, state.volume);
    state.volume = LoweredVolume(state.volume);
    engine.SetVolume(state.handle, state.volume);
}

LoopAction LoopTick(PlayerState& state, AudioEngine& engine) {
    const std::int64_t position = engine.GetPosition(state.handle);
    if (state.trackLength == -1 && state.handle != 0) {
        // The length may have become known since the stream started.
        if (const std::int64_t length = engine.GetLength(state.handle); length >= 0)
            state.trackLength = Low32(length);
    }
    if (state.trackLength == -1) {
        // Length unknown: restart only once the track has ended, seen as a playing
        // stream whose position has not moved for a whole tick. (Counting from -1
        // would restart it every second.)
        const bool ended = position >= 0 && state.playing == 1 && state.lastTickPosition == position;
        state.lastTickPosition = position;
        if (!ended)
            return LoopAction::None;
    } else {
        const std::int32_t remaining = Low32(static_cast<std::int64_t>(state.trackLength) - Low32(position));
        if (remaining == 1 || remaining >= kLoopRestartBytes)
            return LoopAction::None;
    }
    engine.FreeStream(state.handle);
    state.handle = 0;
    state.lastTickPosition.reset();
    return LoopAction::Restart;
}

} // namespace brambell
