/*
 * Forwards the player's operations to a shared audio library. It fills in the defaults of empty
 * optional arguments, converts GBK texts to UTF-8 for the library and logs failures. Copies of the
 * engine share one library, because the shared pointer is copied. CreateStream tries an existing
 * file first, then a memory block, then an address. Positions and lengths are always asked for in
 * bytes. LoadFormatPlugins stands apart from the engine and loads each name of kFormatPlugins in
 * order, ignoring results.
 */
#include "player/audio_engine.h"

#include "runtime/codepage.h"
#include "runtime/log.h"

#include <filesystem>
#include <system_error>

namespace brambell {

namespace {

// Texts reach the library in the platform's own encoding (UTF-8 here).
std::string LocalText(const Text& gbk) {
    return codepage::GbkToUtf8(gbk);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // The error_code overload keeps a missing or unreadable path from throwing; a directory counts
    // as no file.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

AudioEngine::AudioEngine(std::shared_ptr<AudioLibrary> library) : m_library(std::move(library)) {}

bool AudioEngine::Init(std::optional<int> device, std::optional<int> frequency, std::optional<int> flags,
                       std::optional<std::intptr_t> window) {
    const bool ok = m_library->Init(device.value_or(-1), frequency.value_or(44100), flags.value_or(0),
                                    window.value_or(0));
    if (!ok) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer)
            << "audio output " << device.value_or(-1) << " could not be opened";
    }
    return ok;
}

void AudioEngine::Free() {
    m_library->Free();
}

StreamHandle AudioEngine::CreateStream(const Text& file, const Bytes& memory, const Text& address,
                                       std::optional<int> offset, std::stop_token stop) {
    // Three empty sources return 0 before any library call.
    if (file.empty() && memory.empty() && address.empty())
        return 0;
    const int start = offset.value_or(0);
    StreamHandle handle = 0;
    // A file name whose file does not exist falls through: with a memory block given, that block
    // is streamed instead.
    if (const std::string path = LocalText(file); !file.empty() && FileExists(path)) {
        handle = m_library->StreamCreateFile(false, path.c_str(), static_cast<std::int64_t>(start), 0, 0);
    } else if (!memory.empty()) {
        // The true flag selects memory mode; the block's own data pointer is passed with its size.
        handle = m_library->StreamCreateFile(true, memory.data(), static_cast<std::int64_t>(start),
                                             static_cast<std::int64_t>(memory.size()), 0);
    } else if (!address.empty()) {
        handle = m_library->StreamCreateUrl(LocalText(address), start, 0, stop);
    } else {
        // This is reached when only a file name was given and that file is missing; 0 is returned
        // without a warning.
        return 0;
    }
    if (handle == 0) {
        BRAMBELL_LOG_WARNING(log::kLogPlayer) << "stream could not be opened";
    }
    return handle;
}

bool AudioEngine::Play(StreamHandle handle, std::optional<bool> restart) {
    return m_library->ChannelPlay(handle, restart.value_or(false));
}

void AudioEngine::Pause(StreamHandle handle) {
    m_library->ChannelPause(handle);
}

std::int64_t AudioEngine::GetPosition(StreamHandle handle) {
    return m_library->ChannelGetPosition(handle, kPositionBytes);
}

void AudioEngine::SetPosition(StreamHandle handle, std::int64_t position) {
    // A refused seek is only logged at debug level and leaves the position unchanged.
    if (!m_library->ChannelSetPosition(handle, position, kPositionBytes)) {
        BRAMBELL_LOG_DEBUG(log::kLogPlayer) << "position " << position << " refused for stream " << handle;
    }
}

std::int64_t AudioEngine::GetLength(StreamHandle handle) {
    return m_library->ChannelGetLength(handle, kPositionBytes);
}

void AudioEngine::FreeStream(StreamHandle handle) {
    m_library->StreamFree(handle);
}

void AudioEngine::SetVolume(StreamHandle handle, float value) {
    m_library->ChannelSetAttribute(handle, kAttributeVolume, value);
}

void AudioEngine::GetVolume(StreamHandle handle, float& value) {
    // Starting from the caller's value means a refused read leaves that value untouched.
    float read = value;
    if (m_library->ChannelGetAttribute(handle, kAttributeVolume, read))
        value = read;
}

void LoadFormatPlugins(AudioLibrary& library) {
    for (const char* plugin : kFormatPlugins)
        library.PluginLoad(plugin, 0);
}

} // namespace brambell
