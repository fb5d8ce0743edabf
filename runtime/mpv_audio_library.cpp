// The audio library over libmpv.
//
// Each stream is one mpv player (Player). Players live in one table keyed by handle;
// a caller that looked a player up holds a shared_ptr to it, so a player is destroyed
// (mpv_terminate_destroy) only once nobody uses it, on the thread that drops it last.
//
// Threads:
// - any caller thread: the AudioLibrary members. Opening a stream blocks its caller
//   until mpv reports playback ready or failure (or the caller's stop token fires).
// - the event thread: mpv's wake-up callback only posts the player's handle to the
//   EventHub; this thread drains each posted player's events with a zero timeout
//   until MPV_EVENT_NONE and updates the player's state.
// - the warm-up thread: keeps one idle, initialised player ready (the "warm" player),
//   so that opening a stream costs a load, not a player start (~15 ms, the first one of
//   the process ~150 ms while libraries load).
//
// Lock order: Library::m_mutex before Player::mutex. Player::drainMutex is taken only by
// the event thread, with neither of the others held.
//
// Units: positions and lengths are bytes of 16-bit PCM at the stream's own rate and
// channel count, as read from mpv's audio-params once playback is ready.

#include "runtime/mpv_audio_library.h"

#include "runtime/codepage.h"
#include "runtime/log.h"
#include "runtime/mpv_audio_library_source.h"
#include "runtime/mpv_binding.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace brambell {
namespace {

using namespace std::chrono_literals;

// How long a seek's target stands in for the position when mpv confirmed the seek but
// never reported playback again (a seek into the end of a file).
constexpr auto kSeekTargetHold = 3s;

// Options of every player. Tests and benchmarks add theirs after these.
constexpr std::pair<const char*, const char*> kPlayerOptions[] = {
    {"config", "no"},
    {"terminal", "no"},
    {"vid", "no"},
    {"vo", "null"},
    {"audio-display", "no"},
    {"idle", "yes"},
    {"keep-open", "yes"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"resume-playback", "no"},
    {"audio-fallback-to-null", "yes"},
    {"audio-client-name", "brambell"},
};

enum class Phase {
    Idle,    // initialised, nothing loaded: the warm player
    Opening, // a load is under way; the handle is not yet known to any caller
    Ready,   // a stream the caller holds
    Failed,  // the load failed, was abandoned or the library was freed
};

struct Player;

// Receives mpv's wake-up callbacks: records which player has events and wakes the
// event thread. Shared with the callbacks' context, so it outlives every player.
// mpv calls a player's callback again only after its events were waited for, so no
// post may be lost: players are posted by reference, whether listed or not.
class EventHub {
  public:
    void Post(std::weak_ptr<Player> player) {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(player));
        }
        m_cv.notify_one();
    }
    // Waits for posted players; empty when stop was requested.
    std::vector<std::weak_ptr<Player>> Take(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, stop, [&] { return !m_pending.empty(); });
        std::vector<std::weak_ptr<Player>> players;
        players.swap(m_pending);
        return players;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    std::vector<std::weak_ptr<Player>> m_pending; // guarded by m_mutex
};

// The context of one player's wake-up callback. Called on mpv's threads: only posts.
struct Waker {
    std::shared_ptr<EventHub> hub;
    std::weak_ptr<Player> player; // set once, before the callback is installed
    static void Wake(void* context) {
        auto* waker = static_cast<Waker*>(context);
        waker->hub->Post(waker->player);
    }
};

struct Player {
    Player(const MpvApi& api, mpv_handle* mpv, StreamHandle id, std::shared_ptr<EventHub> hub)
        : api(api), mpv(mpv), id(id), waker{std::move(hub), {}} {}
    ~Player() {
        // Ends every callback and reader of this player before the members go.
        api.terminate_destroy(mpv);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const MpvApi api; // a copy: a player may outlive the library object by a moment
    mpv_handle* const mpv;
    const StreamHandle id;
    Waker waker;
    std::shared_ptr<MpvByteSource> source; // file and memory streams; set before loading

    std::mutex drainMutex; // one mpv_wait_event caller at a time (the event thread)

    std::mutex mutex;
    std::condition_variable_any changed; // phase changes
    // -- The following fields are guarded by mutex.
    Phase phase = Phase::Idle;
    std::string failure;                    // why the load failed, for the log
    int rate = 0;                           // Hz, from audio-params once Ready
    int channels = 0;                       // from audio-params once Ready
    float volume = 1.0f;                    // exactly what the caller set last
    std::optional<std::int64_t> seekTarget; // bytes; stands in for the position until mpv has sought
    std::uint64_t seekSerial = 0;           // of the latest seek command
    bool seekConfirmed = false;             // mpv has taken the latest seek command
    std::chrono::steady_clock::time_point seekConfirmedAt;

    // -- Thread-safe mpv calls.
    bool SetString(const char* name, const char* value) const {
        const int error = api.set_property_string(mpv, name, value);
        if (error < 0) {
            BRAMBELL_LOG_WARNING(log::kLogAudio)
                << "stream " << id << ": " << name << "=" << value << ": " << api.error_string(error);
        }
        return error >= 0;
    }
    bool SetFlag(const char* name, bool value) const { return SetString(name, value ? "yes" : "no"); }
    std::optional<double> GetDouble(const char* name) const {
        double value = 0;
        if (api.get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) < 0)
            return std::nullopt;
        return value;
    }
    std::optional<std::int64_t> GetInt(const char* name) const {
        std::int64_t value = 0;
        if (api.get_property(mpv, name, MPV_FORMAT_INT64, &value) < 0)
            return std::nullopt;
        return value;
    }
    bool GetFlag(const char* name) const {
        int value = 0;
        return api.get_property(mpv, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
    }
};

bool IsHttpAddress(const std::string& url) {
    auto startsWith = [&](std::string_view prefix) {
        return url.size() > prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), url.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return startsWith("http://") || startsWith("https://");
}

// mpv's HTTP client writes the address into the request line as it is: a line break
// in it (a service answer ending in one) would start a header of the answer's choosing.
// Control bytes, spaces and non-ASCII bytes go out percent-escaped (upper-case hex).
std::string EscapeAddress(const std::string& url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string FormatSeconds(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

class MpvAudioLibrary final : public AudioLibrary {
  public:
    explicit MpvAudioLibrary(MpvOptions options)
        : m_options(std::move(options)), m_binding(m_options.libraryFile),
          m_hub(std::make_shared<EventHub>()) {}

    ~MpvAudioLibrary() override {
        m_eventThread.request_stop();
        m_warmThread.request_stop();
        if (m_eventThread.joinable())
            m_eventThread.join();
        if (m_warmThread.joinable())
            m_warmThread.join();
        std::map<StreamHandle, std::shared_ptr<Player>> players;
        {
            std::lock_guard lock(m_mutex);
            players.swap(m_players);
        }
        // Destroyed here, outside the lock.
    }

    bool Init(int device, int frequency, int flags, std::intptr_t window) override {
        std::string name;
        if (device == -1) {
            name = "auto";
        } else if (device >= 1) {
            const auto devices = DeviceList();
            if (static_cast<std::size_t>(device) > devices.size()) {
                BRAMBELL_LOG_WARNING(log::kLogAudio)
                    << "no output device " << device << " (" << devices.size() << " listed)";
                return false;
            }
            name = devices[device - 1].driver;
        } else {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "no output device " << device;
            return false;
        }
        std::vector<std::shared_ptr<Player>> players;
        {
            std::lock_guard lock(m_mutex);
            m_initialized = true;
            m_device = name;
            m_deviceNumber = device;
            for (const auto& [id, player] : m_players)
                players.push_back(player);
        }
        // Existing streams move to the device too (mpv reopens their output).
        for (const auto& player : players)
            player->SetString("audio-device", name.c_str());
        BRAMBELL_LOG_DEBUG(log::kLogAudio) << "output on " << name << " (" << frequency << " Hz asked)";
        return true;
    }

    bool Free() override {
        std::vector<std::shared_ptr<Player>> released;
        bool wasInitialized = false;
        {
            std::lock_guard lock(m_mutex);
            wasInitialized = m_initialized;
            m_initialized = false;
            for (auto it = m_players.begin(); it != m_players.end();) {
                if (it->first == m_warmId) {
                    ++it;
                    continue;
                }
                released.push_back(it->second);
                it = m_players.erase(it);
            }
        }
        // Streams still opening give up; their openers see Failed.
        for (const auto& player : released) {
            std::lock_guard lock(player->mutex);
            player->phase = Phase::Failed;
            player->failure = "library freed";
            player->changed.notify_all();
        }
        return wasInitialized;
    }

    bool GetDeviceInfo(int device, AudioDeviceInfo& info) override {
        if (device < 1)
            return false;
        const auto devices = DeviceList();
        if (static_cast<std::size_t>(device) > devices.size())
            return false;
        info = devices[device - 1];
        std::lock_guard lock(m_mutex);
        if (m_initialized && m_deviceNumber == device)
            info.flags |= kDeviceInitialized;
        return true;
    }

    std::uint32_t PluginLoad(const std::string& file, int flags) override {
        // mpv decodes every format of the plug-ins itself.
        return 1;
    }

    bool Warm() override {
        if (!Bind())
            return false;
        std::unique_lock lock(m_mutex);
        m_wantWarm = true;
        m_warmFailed = false;
        m_warmCv.notify_all();
        m_warmCv.wait(lock, [&] { return m_warmId != 0 || m_warmFailed; });
        return m_warmId != 0;
    }

    StreamHandle StreamCreateFile(bool memory, const void* file, std::int64_t offset, std::int64_t length,
                                  int flags) override {
        std::shared_ptr<MpvByteSource> source;
        if (memory) {
            // The offset applies to files only; a memory block starts at its first byte.
            source = CopyMemorySource(file, length);
        } else if (file) {
            source = OpenFileSource(codepage::GbkToUtf8(static_cast<const char*>(file)), offset, length);
        }
        if (!source) {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "no stream: nothing to read";
            return 0;
        }
        return Open(kByteSourceAddress, std::move(source), {});
    }

    StreamHandle StreamCreateUrl(const std::string& url, int offset, int flags,
                                 std::stop_token stop) override {
        // mpv would also open file://, memory:// and others: only the web is asked for.
        if (!IsHttpAddress(url)) {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "no stream: not an http or https address: " << url;
            return 0;
        }
        // The offset is only a hint, which servers may ignore anyway: mpv
        // reads from the start.
        return Open(EscapeAddress(url), nullptr, stop);
    }

    bool ChannelPlay(StreamHandle handle, bool restart) override {
        const auto player = ReadyPlayer(handle);
        if (!player)
            return false;
        // A finished stream plays again from its start, as a restart would.
        if (restart || player->GetFlag("eof-reached"))
            Seek(*player, 0, 0.0);
        return player->SetFlag("pause", false);
    }

    bool ChannelPause(StreamHandle handle) override {
        const auto player = ReadyPlayer(handle);
        return player && player->SetFlag("pause", true);
    }

    std::int64_t ChannelGetPosition(StreamHandle handle, int mode) override {
        const auto player = ReadyPlayer(handle);
        if (!player || mode != kPositionBytes)
            return -1;
        const bool ended = player->GetFlag("eof-reached");
        const std::int64_t length = Length(*player);
        {
            std::lock_guard lock(player->mutex);
            if (player->seekTarget) {
                // The target stands until mpv reports playback from there; a seek to the
                // end reports nothing but the end itself.
                const bool settled =
                    player->seekConfirmed &&
                    ((ended && length >= 0 && *player->seekTarget >= length) ||
                     std::chrono::steady_clock::now() - player->seekConfirmedAt > kSeekTargetHold);
                if (!settled)
                    return *player->seekTarget;
                player->seekTarget.reset();
            }
        }
        // A finished stream stays at its end (read again: a seek may have just ended it).
        if (length >= 0 && player->GetFlag("eof-reached"))
            return length;
        const auto seconds = player->GetDouble("time-pos");
        if (!seconds)
            return -1;
        const std::int64_t position = Bytes(*player, *seconds);
        return length >= 0 ? std::min(position, length) : position;
    }

    bool ChannelSetPosition(StreamHandle handle, std::int64_t position, int mode) override {
        const auto player = ReadyPlayer(handle);
        if (!player || mode != kPositionBytes || position < 0)
            return false;
        const std::int64_t length = Length(*player);
        if (length < 0 || position > length) {
            BRAMBELL_LOG_DEBUG(log::kLogAudio)
                << "stream " << handle << ": position " << position << " refused (length " << length << ")";
            return false;
        }
        int rate = 0;
        std::int64_t frameBytes = 0;
        {
            std::lock_guard lock(player->mutex);
            rate = player->rate;
            frameBytes = std::int64_t{player->channels} * 2;
        }
        const std::int64_t frames = position / frameBytes;
        return Seek(*player, frames * frameBytes, static_cast<double>(frames) / rate);
    }

    std::int64_t ChannelGetLength(StreamHandle handle, int mode) override {
        const auto player = ReadyPlayer(handle);
        if (!player || mode != kPositionBytes)
            return -1;
        return Length(*player);
    }

    bool StreamFree(StreamHandle handle) override {
        std::shared_ptr<Player> player;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_players.find(handle);
            if (it == m_players.end())
                return false;
            {
                std::lock_guard playerLock(it->second->mutex);
                if (it->second->phase != Phase::Ready)
                    return false;
            }
            player = std::move(it->second);
            m_players.erase(it);
        }
        return true; // the player ends here, or with whoever still holds it
    }

    bool ChannelSetAttribute(StreamHandle handle, int attribute, float value) override {
        const auto player = ReadyPlayer(handle);
        if (!player || attribute != kAttributeVolume || std::isnan(value))
            return false;
        {
            std::lock_guard lock(player->mutex);
            player->volume = value;
        }
        // mpv's volume is cubic: linear v is 100 * cbrt(v). Never read back, so the
        // caller's value survives exactly.
        double volume = 100.0 * std::cbrt(std::clamp(static_cast<double>(value), 0.0, 1.0));
        const int error = player->api.set_property(player->mpv, "volume", MPV_FORMAT_DOUBLE, &volume);
        if (error < 0) {
            BRAMBELL_LOG_WARNING(log::kLogAudio)
                << "stream " << handle << ": volume " << volume << ": " << player->api.error_string(error);
        }
        return error >= 0;
    }

    bool ChannelGetAttribute(StreamHandle handle, int attribute, float& value) override {
        const auto player = ReadyPlayer(handle);
        if (!player || attribute != kAttributeVolume)
            return false;
        std::lock_guard lock(player->mutex);
        value = player->volume;
        return true;
    }

  private:
    // Flag of the device that the library currently outputs to.
    static constexpr std::uint32_t kDeviceEnabled = 1;
    static constexpr std::uint32_t kDeviceInitialized = 4;

    // Binds libmpv on first use and starts the library's threads. False (after telling
    // the failure handler, once) when libmpv cannot be used.
    bool Bind() {
        MpvBindFailure failure;
        if (!m_binding.Load(failure)) {
            bool first = false;
            {
                std::lock_guard lock(m_mutex);
                first = !m_bindFailureReported;
                m_bindFailureReported = true;
            }
            if (first && m_options.onBindFailure)
                m_options.onBindFailure(failure.library, failure.entryPoint);
            return false;
        }
        std::lock_guard lock(m_mutex);
        if (!m_threadsStarted) {
            m_threadsStarted = true;
            m_eventThread = std::jthread([this](std::stop_token stop) { EventLoop(stop); });
            m_warmThread = std::jthread([this](std::stop_token stop) { WarmLoop(stop); });
        }
        return true;
    }

    // A new idle player with its own handle, or null (cause logged). Any thread.
    std::shared_ptr<Player> CreatePlayer() {
        const MpvApi& api = m_binding.Api();
        mpv_handle* mpv = api.create();
        if (!mpv) {
            const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
            BRAMBELL_LOG_WARNING(log::kLogAudio)
                << "mpv_create failed (LC_NUMERIC is " << (numeric ? numeric : "?") << ", mpv needs C)";
            return nullptr;
        }
        StreamHandle id = 0;
        {
            std::lock_guard lock(m_mutex);
            do {
                id = m_nextId++;
            } while (id == 0 || m_players.count(id) != 0);
        }
        auto player = std::make_shared<Player>(api, mpv, id, m_hub);
        player->waker.player = player;
        for (const auto& [name, value] : kPlayerOptions)
            api.set_option_string(mpv, name, value);
        for (const auto& [name, value] : m_options.properties) {
            const int error = api.set_option_string(mpv, name.c_str(), value.c_str());
            if (error < 0) {
                BRAMBELL_LOG_WARNING(log::kLogAudio)
                    << "option " << name << "=" << value << ": " << api.error_string(error);
            }
        }
        api.request_log_messages(mpv, "warn");
        api.set_wakeup_callback(mpv, &Waker::Wake, &player->waker);
        const int error = api.initialize(mpv);
        if (error < 0) {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "mpv_initialize failed: " << api.error_string(error);
            return nullptr;
        }
        return player;
    }

    // Takes the warm player, or makes one on this thread when none is ready, and asks
    // the warm-up thread for the next one.
    std::shared_ptr<Player> TakePlayer() {
        std::shared_ptr<Player> player;
        {
            std::lock_guard lock(m_mutex);
            if (m_warmId != 0) {
                player = m_players[m_warmId];
                m_warmId = 0;
            }
            m_wantWarm = true;
            m_warmCv.notify_all();
        }
        if (!player) {
            player = CreatePlayer();
            if (!player)
                return nullptr;
            std::lock_guard lock(m_mutex);
            m_players.emplace(player->id, player);
        }
        return player;
    }

    StreamHandle Open(const std::string& address, std::shared_ptr<MpvByteSource> source,
                      std::stop_token stop) {
        std::string device;
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialized) {
                BRAMBELL_LOG_WARNING(log::kLogAudio) << "no stream: the library is not initialised";
                return 0;
            }
            device = m_device;
        }
        if (!Bind())
            return 0;
        const auto player = TakePlayer();
        if (!player)
            return 0;
        const StreamHandle id = player->id;
        const auto fail = [&](const std::string& why) -> StreamHandle {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "no stream from " << address << ": " << why;
            std::lock_guard lock(m_mutex);
            m_players.erase(id);
            return 0;
        };
        if (source) {
            player->source = std::move(source);
            if (!RegisterByteSource(player->api, player->mpv, player->source.get()))
                return fail("byte source refused");
        }
        // A stream waits for ChannelPlay. The end of a previous file would also have
        // left pause set (keep-open): it is set explicitly before every load.
        player->SetString("audio-device", device.c_str());
        player->SetFlag("pause", true);
        {
            std::lock_guard lock(player->mutex);
            player->phase = Phase::Opening;
        }
        const char* command[] = {"loadfile", address.c_str(), "replace", nullptr};
        const int error = player->api.command(player->mpv, command);
        if (error < 0)
            return fail(std::string("loadfile: ") + player->api.error_string(error));

        std::unique_lock lock(player->mutex);
        player->changed.wait(lock, stop, [&] { return player->phase != Phase::Opening; });
        if (player->phase == Phase::Opening) {
            player->phase = Phase::Failed;
            lock.unlock();
            return fail("abandoned");
        }
        if (player->phase == Phase::Failed) {
            const std::string why = player->failure;
            lock.unlock();
            return fail(why);
        }
        lock.unlock();
        // audio-params exist once playback is ready.
        const auto rate = player->GetInt("audio-params/samplerate");
        const auto channels = player->GetInt("audio-params/channel-count");
        if (!rate || !channels || *rate <= 0 || *channels <= 0)
            return fail("no audio format");
        lock.lock();
        player->rate = static_cast<int>(*rate);
        player->channels = static_cast<int>(*channels);
        return id;
    }

    // Seeks to `seconds`; `position` (bytes) stands for the position until mpv has done it.
    bool Seek(Player& player, std::int64_t position, double seconds) {
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(player.mutex);
            serial = ++player.seekSerial;
            player.seekTarget = position;
            player.seekConfirmed = false;
        }
        const std::string target = FormatSeconds(seconds);
        const char* command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
        const int error = player.api.command_async(player.mpv, serial, command);
        if (error < 0) {
            BRAMBELL_LOG_WARNING(log::kLogAudio)
                << "stream " << player.id << ": seek to " << target << ": " << player.api.error_string(error);
            std::lock_guard lock(player.mutex);
            if (player.seekSerial == serial)
                player.seekTarget.reset();
            return false;
        }
        return true;
    }

    std::shared_ptr<Player> ReadyPlayer(StreamHandle handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_players.find(handle);
        if (it == m_players.end())
            return nullptr;
        std::lock_guard playerLock(it->second->mutex);
        return it->second->phase == Phase::Ready ? it->second : nullptr;
    }

    static std::int64_t Bytes(Player& player, double seconds) {
        std::lock_guard lock(player.mutex);
        if (seconds < 0)
            seconds = 0;
        return std::llround(seconds * player.rate) * player.channels * 2;
    }

    static std::int64_t Length(Player& player) {
        const auto seconds = player.GetDouble("duration");
        return seconds ? Bytes(player, *seconds) : -1;
    }

    // mpv's output devices after "auto": device n of the library is element n - 1.
    std::vector<AudioDeviceInfo> DeviceList() {
        std::vector<AudioDeviceInfo> devices;
        if (!Bind())
            return devices;
        std::shared_ptr<Player> player;
        {
            std::lock_guard lock(m_mutex);
            if (m_warmId != 0)
                player = m_players[m_warmId];
        }
        if (!player && Warm()) {
            std::lock_guard lock(m_mutex);
            if (m_warmId != 0)
                player = m_players[m_warmId];
        }
        if (!player)
            return devices;
        mpv_node list{};
        if (player->api.get_property(player->mpv, "audio-device-list", MPV_FORMAT_NODE, &list) < 0) {
            BRAMBELL_LOG_WARNING(log::kLogAudio) << "no audio-device-list";
            return devices;
        }
        if (list.format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < list.u.list->num; ++i) {
                const mpv_node& entry = list.u.list->values[i];
                if (entry.format != MPV_FORMAT_NODE_MAP)
                    continue;
                AudioDeviceInfo info;
                info.flags = kDeviceEnabled;
                for (int k = 0; k < entry.u.list->num; ++k) {
                    const mpv_node& value = entry.u.list->values[k];
                    if (value.format != MPV_FORMAT_STRING)
                        continue;
                    if (std::strcmp(entry.u.list->keys[k], "name") == 0)
                        info.driver = value.u.string;
                    else if (std::strcmp(entry.u.list->keys[k], "description") == 0)
                        info.name = value.u.string;
                }
                if (info.driver.empty() || info.driver == "auto")
                    continue;
                devices.push_back(std::move(info));
            }
        }
        player->api.free_node_contents(&list);
        return devices;
    }

    // -- The event thread.
    void EventLoop(std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const auto& posted : m_hub->Take(stop)) {
                // A player being destroyed has expired: its events go with it.
                if (const auto player = posted.lock())
                    Drain(*player);
            }
        }
    }

    static void Drain(Player& player) {
        std::lock_guard drainLock(player.drainMutex);
        for (;;) {
            const mpv_event* event = player.api.wait_event(player.mpv, 0);
            if (event->event_id == MPV_EVENT_NONE)
                return;
            Handle(player, *event);
        }
    }

    static void Handle(Player& player, const mpv_event& event) {
        switch (event.event_id) {
        case MPV_EVENT_PLAYBACK_RESTART: {
            std::lock_guard lock(player.mutex);
            if (player.phase == Phase::Opening) {
                player.phase = Phase::Ready;
                player.changed.notify_all();
            } else if (player.seekTarget && player.seekConfirmed) {
                player.seekTarget.reset(); // the latest seek is done
            }
            break;
        }
        case MPV_EVENT_COMMAND_REPLY: {
            std::lock_guard lock(player.mutex);
            if (event.reply_userdata == player.seekSerial) {
                player.seekConfirmed = true;
                player.seekConfirmedAt = std::chrono::steady_clock::now();
                if (event.error < 0)
                    player.seekTarget.reset();
            }
            break;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            std::lock_guard lock(player.mutex);
            if (player.phase == Phase::Opening) {
                player.phase = Phase::Failed;
                player.failure = end->reason == MPV_END_FILE_REASON_ERROR
                                     ? player.api.error_string(end->error)
                                     : "ended before playback started";
                player.changed.notify_all();
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                BRAMBELL_LOG_WARNING(log::kLogAudio)
                    << "stream " << player.id << " ended: " << player.api.error_string(end->error);
            }
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* message = static_cast<const mpv_event_log_message*>(event.data);
            BRAMBELL_LOG_DEBUG(log::kLogAudio)
                << "stream " << player.id << ": [" << message->prefix << "] " << message->text;
            break;
        }
        default:
            break;
        }
    }

    // -- The warm-up thread: makes the next idle player whenever one is wanted.
    void WarmLoop(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            m_warmCv.wait(lock, stop, [&] { return m_wantWarm && m_warmId == 0; });
            if (stop.stop_requested())
                return;
            m_wantWarm = false;
            lock.unlock();
            auto player = CreatePlayer();
            lock.lock();
            if (player) {
                m_warmId = player->id;
                m_players.emplace(player->id, std::move(player));
            } else {
                m_warmFailed = true;
            }
            m_warmCv.notify_all();
        }
    }

    const MpvOptions m_options;
    MpvBinding m_binding;
    const std::shared_ptr<EventHub> m_hub;

    std::mutex m_mutex;
    std::condition_variable_any m_warmCv; // with m_mutex: warm player wanted or made
    // -- The following fields are guarded by m_mutex.
    std::map<StreamHandle, std::shared_ptr<Player>> m_players; // streams, openings and the warm player
    StreamHandle m_nextId = 1;
    StreamHandle m_warmId = 0; // the idle player in m_players, 0 when none
    bool m_wantWarm = false;
    bool m_warmFailed = false;
    bool m_initialized = false;
    std::string m_device = "auto"; // mpv's name of the output device
    int m_deviceNumber = -1;
    bool m_threadsStarted = false;
    bool m_bindFailureReported = false;

    // Declared last: stopped and joined first, in the destructor.
    std::jthread m_eventThread;
    std::jthread m_warmThread;
};

} // namespace

std::shared_ptr<AudioLibrary> CreateMpvAudioLibrary(MpvOptions options) {
    return std::make_shared<MpvAudioLibrary>(std::move(options));
}

} // namespace brambell
