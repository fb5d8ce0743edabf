/*
 * Drives AudioEngine against a RecordingAudioLibrary that logs each library call and its arguments
 * as a string. Each test compares the log returned by take() with the calls it expects, so both
 * the order and the argument values of the calls are checked.
 */
#include "player/audio_engine.h"
#include "player/recording_audio_library.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace brambell {
namespace {

using test::RecordingAudioLibrary;
using Calls = std::vector<std::string>;

// Init with no arguments passes device -1, 44100 Hz, and zero for the last two values.
// LoadFormatPlugins loads flac, wma, ape and aac in that order, each with flag 0.
TEST(AudioEngine, InitDefaultsAndPluginsInOrder) {
    auto library = std::make_shared<RecordingAudioLibrary>();
    AudioEngine engine(library);
    EXPECT_TRUE(engine.Init());
    LoadFormatPlugins(*library);
    EXPECT_TRUE(engine.Init(2, 48000, 0, 77));
    EXPECT_EQ(library->take(), (Calls{"Init -1 44100 0 0", "PluginLoad flac 0", "PluginLoad wma 0",
                                      "PluginLoad ape 0", "PluginLoad aac 0", "Init 2 48000 0 77"}));
}

TEST(AudioEngine, CreateStreamTakesTheFirstSourceThatCanServe) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "brambell_engine_test";
    std::filesystem::create_directories(dir);
    const std::string existing = (dir / "song.mp3").string();
    std::ofstream(existing) << "x";
    const std::string missing = (dir / "absent.mp3").string();
    const Bytes block{'a', 'b', 'c'};

    struct Case {
        const char* name;
        std::string file;
        Bytes memory;
        std::string address;
        std::optional<int> offset;
        Calls calls;
    };
    // Sources are tried in the order file, memory block, address. A file counts only if it exists
    // and is not a directory, and memory only if it is not empty. A missing offset is passed as 0.
    // With no usable source, no call is made.
    const Case cases[] = {
        {"all empty: no call", "", {}, "", 5, {}},
        {"existing file wins",
         existing,
         block,
         "http://h/a",
         -1,
         {"StreamCreateFile file " + existing + " -1 0 0"}},
        {"missing file falls to memory",
         missing,
         block,
         "http://h/a",
         std::nullopt,
         {"StreamCreateFile memory abc 0 3 0"}},
        {"missing file, no memory: address",
         missing,
         {},
         "http://h/a",
         7,
         {"StreamCreateUrl http://h/a 7 0"}},
        {"directory is no file",
         dir.string(),
         {},
         "http://h/b",
         std::nullopt,
         {"StreamCreateUrl http://h/b 0 0"}},
        {"missing file alone: nothing", missing, {}, "", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        auto library = std::make_shared<RecordingAudioLibrary>();
        AudioEngine engine(library);
        const StreamHandle handle = engine.CreateStream(c.file, c.memory, c.address, c.offset);
        EXPECT_EQ(library->take(), c.calls) << c.name;
        // The handle is nonzero exactly when a create call was recorded.
        EXPECT_EQ(handle != 0, !c.calls.empty()) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST(AudioEngine, GetVolumeKeepsTheVariableWhenRefused) {
    auto library = std::make_shared<RecordingAudioLibrary>();
    AudioEngine engine(library);
    float volume = 0.3f;
    // With handle 0, GetVolume leaves the variable as it was. After SetVolume on a real handle, it
    // reads back 0.55.
    engine.GetVolume(0, volume);
    EXPECT_EQ(volume, 0.3f);
    const StreamHandle handle = engine.CreateStream("", {}, "http://h/a");
    engine.SetVolume(handle, 0.55f);
    engine.GetVolume(handle, volume);
    EXPECT_EQ(volume, 0.55f);
}

} // namespace
} // namespace brambell
