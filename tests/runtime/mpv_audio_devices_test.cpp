// Output devices on a sound server of the test's own: a private PulseAudio daemon with
// two null sinks. pactl shows where each stream plays and whether it is corked.

#include "runtime/audio_fixture.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brambell::test {
namespace {

// Runs a shell command; its standard output, empty when it failed.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? out : std::string();
}

bool OnPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0;
}

// pulseaudio with a socket under a temporary folder and the sinks brambell_a and
// brambell_b. Clients of this process reach it through PULSE_SERVER; autospawn is
// off, so no other daemon appears. Stopped (by its process id) when the test ends.
class PulseServer {
  public:
    PulseServer() {
        char pattern[] = "/tmp/brambell-pulse-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const std::string socket = m_dir + "/native";
        std::ofstream(m_dir + "/server.pa")
            << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=brambell_a\n"
            << "load-module module-null-sink sink_name=brambell_b\n";
        std::ofstream(m_dir + "/client.conf") << "autospawn = no\n";
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);

        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("HOME", m_dir.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
            const std::string log = m_dir + "/pulseaudio.log";
            std::freopen(log.c_str(), "w", stderr);
            std::freopen(log.c_str(), "a", stdout);
            const std::string script = m_dir + "/server.pa";
            ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F",
                     script.c_str(), "--disable-shm=yes", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_ready = WaitUntil([] { return !Capture("pactl list short sinks 2>/dev/null").empty(); }, 10000ms);
    }
    ~PulseServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_CLIENTCONFIG");
        std::filesystem::remove_all(m_dir);
    }
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::string log() const {
        std::ifstream in(m_dir + "/pulseaudio.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_ready = false;
};

struct SinkInput {
    std::string sink; // the sink's name
    bool corked = false;
};

// This process's playing streams, as the server sees them.
std::vector<SinkInput> OurSinkInputs() {
    std::map<std::string, std::string> sinkNames; // index -> name
    std::istringstream sinks(Capture("pactl list short sinks"));
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        sinkNames[index] = name;
    }
    std::vector<SinkInput> inputs;
    const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    std::istringstream text(Capture("pactl list sink-inputs"));
    SinkInput current;
    bool ours = false;
    const auto finish = [&] {
        if (ours)
            inputs.push_back(current);
        current = {};
        ours = false;
    };
    for (std::string line; std::getline(text, line);) {
        const auto start = line.find_first_not_of(" \t");
        const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
        if (trimmed.rfind("Sink Input #", 0) == 0)
            finish();
        else if (trimmed.rfind("Sink: ", 0) == 0)
            current.sink = sinkNames[trimmed.substr(6)];
        else if (trimmed.rfind("Corked: ", 0) == 0)
            current.corked = trimmed.substr(8) == "yes";
        else if (trimmed == pid)
            ours = true;
    }
    finish();
    return inputs;
}

bool PlaysOn(const std::string& sink, bool corked) {
    const auto inputs = OurSinkInputs();
    return inputs.size() == 1 && inputs[0].sink == sink && inputs[0].corked == corked;
}

TEST(AudioDevices, InitMovesThePlayingStreamAndPauseCorksIt) {
    for (const char* tool : {"pulseaudio", "pactl"})
        ASSERT_TRUE(OnPath(tool)) << tool << " is missing: scripts/install-deps installs it";
    PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    MediaServer media;

    const auto library = CreateMpvAudioLibrary();
    ASSERT_TRUE(library->Init(-1, 44100, 0, 0));

    // Device n is the n-th entry of mpv's list after "auto"; both sinks are listed.
    std::map<std::string, int> numbers;
    int count = 0;
    AudioDeviceInfo info;
    while (count < 16 && library->GetDeviceInfo(count + 1, info)) {
        ++count;
        numbers[info.driver] = count;
        EXPECT_FALSE(info.name.empty()) << info.driver;
    }
    ASSERT_EQ(numbers.count("pulse/brambell_a"), 1u);
    ASSERT_EQ(numbers.count("pulse/brambell_b"), 1u);
    EXPECT_EQ(numbers.count("auto"), 0u);
    EXPECT_FALSE(library->GetDeviceInfo(0, info));
    EXPECT_FALSE(library->GetDeviceInfo(count + 1, info));
    EXPECT_FALSE(library->Init(count + 1, 44100, 0, 0));

    ASSERT_TRUE(library->Init(numbers["pulse/brambell_a"], 44100, 0, 0));
    const StreamHandle stream = library->StreamCreateUrl(media.Url("tone_a.flac"), 0, 0);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(library->ChannelPlay(stream, false));
    EXPECT_TRUE(WaitUntil([] { return PlaysOn("brambell_a", false); }));

    // Re-initialising on another device moves the stream that plays.
    ASSERT_TRUE(library->Init(numbers["pulse/brambell_b"], 44100, 0, 0));
    EXPECT_TRUE(WaitUntil([] { return PlaysOn("brambell_b", false); }));
    AudioDeviceInfo current;
    ASSERT_TRUE(library->GetDeviceInfo(numbers["pulse/brambell_b"], current));
    EXPECT_NE(current.flags & 4u, 0u) << "the device in use is marked";

    ASSERT_TRUE(library->ChannelPause(stream));
    EXPECT_TRUE(WaitUntil([] { return PlaysOn("brambell_b", true); }));
    ASSERT_TRUE(library->ChannelPlay(stream, false));
    EXPECT_TRUE(WaitUntil([] { return PlaysOn("brambell_b", false); }));

    // Freeing the library ends the stream on the server too.
    EXPECT_TRUE(library->Free());
    EXPECT_TRUE(WaitUntil([] { return OurSinkInputs().empty(); }));
}

} // namespace
} // namespace brambell::test
