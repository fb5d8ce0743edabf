#pragma once
// The entry points through which the shell's keys, hot keys, menu items and the
// loop timer reach playback, lyrics, downloads and the audio engine. The shell
// calls them; the player's own logic fills them in. Every method runs on the UI
// thread and must return quickly: network and stream work goes to workers.

#include <cstdint>

namespace brambell {

class MainWindow;
class SearchController;

// Items of the "下载" submenu, in menu order.
enum class DownloadChoice { StandardMp3, HighMp3, LosslessFlac, HiRes, Surround, Master };

class PlayerActions {
  public:
    virtual ~PlayerActions() = default;

    // The shell hands over the main window and the result list once they exist,
    // before start-up initialises the engine. Both outlive the player's use of them.
    virtual void attachWindow(MainWindow& window, SearchController& search);

    // Start-up: engine Init with every default and the four format plug-ins;
    // closing: Free.
    virtual void initAudioEngine();
    virtual void freeAudioEngine();

    // Enter on a song row (after the shell stopped the loop timer), and "单曲循环"
    // (after the shell set `restart` and started the loop timer at 1000 ms).
    virtual void resolveAndPlay();
    // A tick of 时钟1.
    virtual void loopTick();
    // Space in the list, Ctrl+Backspace.
    virtual void togglePause();
    // Arrows in the list, Ctrl+Right / Ctrl+Left; bytes of decoded audio.
    virtual void seek(std::int64_t deltaBytes);
    // The current stream's volume (GetVolume); `stored` when there is none.
    virtual float currentVolume(float stored);
    // Applies a volume that is already stored in `volume` (SetVolume).
    virtual void applyVolume(float volume);
    // "查看歌词".
    virtual void showLyrics();
    // One of the "下载" items (the shell has played the ClickSound).
    virtual void download(DownloadChoice choice);
    // F5 in the keyword box, the source box and the list.
    virtual void selectNextOutputDevice();

    // The player's shared volume (0..1 linear), 0.8 at start; changed by the volume
    // hot keys and applied to every new stream.
    float volume = 0.8f;
    // Passed to Play when a new stream starts; "单曲循环" sets it for good.
    bool restart = false;
};

} // namespace brambell
