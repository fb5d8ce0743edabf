/*
 * Stands in for the player in shell tests: each override appends a label to `calls`, so a test
 * compares the exact sequence of entry points. Seek and download labels carry their argument,
 * every applied volume is kept in `applied`, and `streamVolume` decides what currentVolume
 * reports.
 */
#pragma once
// A PlayerActions that records which entry points were called, in order.

#include "app/player_actions.h"

#include <string>
#include <vector>

namespace brambell::test {

class RecordingPlayer : public PlayerActions {
  public:
    void initAudioEngine() override { calls.push_back("init"); }
    void freeAudioEngine() override { calls.push_back("free"); }
    void resolveAndPlay() override { calls.push_back("resolveAndPlay"); }
    void loopTick() override { calls.push_back("loopTick"); }
    void togglePause() override { calls.push_back("togglePause"); }
    void seek(std::int64_t delta) override { calls.push_back("seek " + std::to_string(delta)); }
    float currentVolume(float stored) override {
        calls.push_back("getVolume");
        // With streamVolume at its default -1 the stored value comes back unchanged, e.g.
        // currentVolume(0.5f) returns 0.5; setting streamVolume to 0.2 makes it return 0.2
        // whatever is stored.
        return streamVolume >= 0 ? streamVolume : stored;
    }
    void applyVolume(float v) override {
        calls.push_back("setVolume");
        applied.push_back(v);
    }
    void showLyrics() override { calls.push_back("showLyrics"); }
    void download(DownloadChoice choice) override {
        // The enum's numeric value is recorded, so tests compare against labels such as "download
        // 2".
        calls.push_back("download " + std::to_string(static_cast<int>(choice)));
    }
    void selectNextOutputDevice() override { calls.push_back("nextDevice"); }

    std::vector<std::string> calls;
    std::vector<float> applied;
    float streamVolume = -1; // < 0: no stream, the stored volume stands
};

} // namespace brambell::test
