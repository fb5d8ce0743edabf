/*
 * Stands in for a real audio library: every override appends its name and arguments as one text
 * line, then answers from an in-memory map of handle to stream. Handles come from a counter that
 * starts at 101 and never goes back, so 0 never names a stream and a freed handle stays unknown. A
 * test sets the public knobs, drives the player, then reads the log with take() and inspects or
 * moves streams with liveStreams(), stream() and setPosition(). Only a slow StreamCreateUrl
 * releases the mutex, while it sleeps.
 */
#pragma once
// An AudioLibrary that records every call as a line of text, in order, and answers
// from what the test set up: devices, which Init calls succeed, the handles that
// opened streams get, positions, lengths and volumes. Thread-safe, so workers of
// the controller may open streams on it.

#include "runtime/audio_library.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brambell::test {

class RecordingAudioLibrary : public AudioLibrary {
  public:
    struct Stream {
        // In bytes. Only a restarting ChannelPlay, ChannelSetPosition and setPosition change it;
        // nothing advances it on its own.
        std::int64_t position = 0;
        // -1 means unknown, and seeking then has no upper bound.
        std::int64_t length = 0;
        // Stays 1.0 until a volume attribute is set.
        float volume = 1.0f;
        bool playing = false;
    };

    bool Init(int device, int frequency, int flags, std::intptr_t window) override {
        std::lock_guard lock(m_mutex);
        record("Init " + std::to_string(device) + " " + std::to_string(frequency) + " " +
               std::to_string(flags) + " " + std::to_string(window));
        // Succeeds for every device not listed in failingDevices.
        return failingDevices.count(device) == 0;
    }
    bool Free() override {
        std::lock_guard lock(m_mutex);
        record("Free");
        // Drops all streams; the handle counter keeps counting.
        m_streams.clear();
        return true;
    }
    bool GetDeviceInfo(int device, AudioDeviceInfo& info) override {
        std::lock_guard lock(m_mutex);
        record("GetDeviceInfo " + std::to_string(device));
        // Devices are numbered from 1, so 0 and anything past the list fail.
        if (device < 1 || device > static_cast<int>(deviceNames.size()))
            return false;
        info.name = deviceNames[static_cast<std::size_t>(device - 1)];
        return true;
    }
    std::uint32_t PluginLoad(const std::string& file, int flags) override {
        std::lock_guard lock(m_mutex);
        record("PluginLoad " + file + " " + std::to_string(flags));
        // Always reports plugin handle 1.
        return 1;
    }
    StreamHandle StreamCreateFile(bool memory, const void* file, std::int64_t offset, std::int64_t length,
                                  int flags) override {
        std::lock_guard lock(m_mutex);
        // From memory, length bytes are read from file; otherwise file is a zero-terminated path.
        const std::string source =
            memory ? std::string(static_cast<const char*>(file), static_cast<std::size_t>(length))
                   : std::string(static_cast<const char*>(file));
        record(std::string("StreamCreateFile ") + (memory ? "memory " : "file ") + source + " " +
               std::to_string(offset) + " " + std::to_string(length) + " " + std::to_string(flags));
        return newStream(length);
    }
    StreamHandle StreamCreateUrl(const std::string& url, int offset, int flags, std::stop_token) override {
        std::unique_lock lock(m_mutex);
        record("StreamCreateUrl " + url + " " + std::to_string(offset) + " " + std::to_string(flags));
        // A failure opens nothing and uses up no handle.
        if (failingUrls.count(url))
            return 0;
        // A slow opening that finishes even when asked to stop, like a library
        // that notices the request only once the stream is ready.
        if (auto slow = slowUrlMs.find(url); slow != slowUrlMs.end()) {
            const int ms = slow->second;
            // Unlocked while sleeping, so calls from other threads go on and are logged meanwhile;
            // the stop token is never looked at.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            lock.lock();
        }
        // urlLength is read after the sleep, so a change made during it applies.
        return newStream(urlLength);
    }
    bool ChannelPlay(StreamHandle handle, bool restart) override {
        std::lock_guard lock(m_mutex);
        record("ChannelPlay " + std::to_string(handle) + " " + (restart ? "restart" : "resume"));
        auto it = m_streams.find(handle);
        if (it == m_streams.end())
            return false;
        it->second.playing = true;
        // A restart rewinds to 0; a resume keeps the position.
        if (restart)
            it->second.position = 0;
        return true;
    }
    bool ChannelPause(StreamHandle handle) override {
        std::lock_guard lock(m_mutex);
        record("ChannelPause " + std::to_string(handle));
        auto it = m_streams.find(handle);
        if (it == m_streams.end())
            return false;
        it->second.playing = false;
        return true;
    }
    std::int64_t ChannelGetPosition(StreamHandle handle, int mode) override {
        std::lock_guard lock(m_mutex);
        record("ChannelGetPosition " + std::to_string(handle) + " " + std::to_string(mode));
        auto it = m_streams.find(handle);
        // -1 for an unknown handle, such as 0 or a freed one.
        return it == m_streams.end() ? -1 : it->second.position;
    }
    bool ChannelSetPosition(StreamHandle handle, std::int64_t position, int mode) override {
        std::lock_guard lock(m_mutex);
        record("ChannelSetPosition " + std::to_string(handle) + " " + std::to_string(position) + " " +
               std::to_string(mode));
        auto it = m_streams.find(handle);
        // A refused target leaves the position as it was. With a length of 4000000, targets
        // -200000 and 4000001 fail, while 4000000 itself is accepted.
        if (it == m_streams.end() || position < 0 || (it->second.length >= 0 && position > it->second.length))
            return false;
        it->second.position = position;
        return true;
    }
    std::int64_t ChannelGetLength(StreamHandle handle, int mode) override {
        std::lock_guard lock(m_mutex);
        record("ChannelGetLength " + std::to_string(handle) + " " + std::to_string(mode));
        auto it = m_streams.find(handle);
        return it == m_streams.end() ? -1 : it->second.length;
    }
    bool StreamFree(StreamHandle handle) override {
        std::lock_guard lock(m_mutex);
        record("StreamFree " + std::to_string(handle));
        // False for a handle never opened or already freed.
        return m_streams.erase(handle) > 0;
    }
    bool ChannelSetAttribute(StreamHandle handle, int attribute, float value) override {
        std::lock_guard lock(m_mutex);
        // Only the handle and attribute are logged, not the value.
        record("ChannelSetAttribute " + std::to_string(handle) + " " + std::to_string(attribute));
        auto it = m_streams.find(handle);
        // Only the volume attribute is stored; any other attribute fails.
        if (it == m_streams.end() || attribute != kAttributeVolume)
            return false;
        it->second.volume = value;
        return true;
    }
    bool ChannelGetAttribute(StreamHandle handle, int attribute, float& value) override {
        std::lock_guard lock(m_mutex);
        record("ChannelGetAttribute " + std::to_string(handle) + " " + std::to_string(attribute));
        auto it = m_streams.find(handle);
        if (it == m_streams.end() || attribute != kAttributeVolume)
            return false;
        value = it->second.volume;
        return true;
    }

    // The recorded calls so far, and forgets them.
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        // Swapping leaves the log empty for the next step.
        out.swap(m_calls);
        return out;
    }
    std::set<StreamHandle> liveStreams() {
        std::lock_guard lock(m_mutex);
        std::set<StreamHandle> out;
        for (const auto& [handle, stream] : m_streams)
            out.insert(handle);
        return out;
    }
    Stream stream(StreamHandle handle) {
        std::lock_guard lock(m_mutex);
        // at() throws std::out_of_range for an unknown handle.
        return m_streams.at(handle);
    }
    void setPosition(StreamHandle handle, std::int64_t position) {
        std::lock_guard lock(m_mutex);
        // Not logged, so tests can move playback without disturbing the expected call lists; it
        // throws on an unknown handle.
        m_streams.at(handle).position = position;
    }

    // Set up by the test before use.
    std::vector<std::string> deviceNames; // device n is deviceNames[n - 1] (UTF-8)
    std::set<int> failingDevices;         // Init on these fails
    std::set<std::string> failingUrls;    // these addresses give handle 0
    std::int64_t urlLength = 4000000;     // the length of every stream opened from an address
    std::map<std::string, int> slowUrlMs; // opening these takes that many milliseconds

  private:
    // The caller must already hold m_mutex.
    void record(std::string call) { m_calls.push_back(std::move(call)); }
    StreamHandle newStream(std::int64_t length) {
        // Post-increment, so the first stream gets 101.
        const StreamHandle handle = m_nextHandle++;
        // operator[] creates the entry with the default position, volume and playing flag.
        m_streams[handle].length = length;
        return handle;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<StreamHandle, Stream> m_streams;
    // Starting at 101 keeps 0 free to mean "no stream".
    StreamHandle m_nextHandle = 101;
};

} // namespace brambell::test
