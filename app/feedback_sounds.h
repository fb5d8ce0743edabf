#pragma once
// The four feedback sounds, embedded in the program and played once,
// asynchronously, outside the audio engine. UI thread only. Never blocks; with no
// sound device the sound is skipped at once.

#include <functional>

namespace brambell {

enum class FeedbackSound { Tick, Enter, Click, DownloadDone };

void PlayFeedbackSound(FeedbackSound sound);

// Loads the clips ahead of their first use, on the spot (optional; the first
// play does it otherwise). Needs the QApplication.
void PreloadFeedbackSounds();

// Start-up: connects to the sound system on a thread of its own, then loads the
// clips on the UI thread, so that the first sound neither waits for the sound
// system nor stalls the window. A sound played meanwhile waits for that thread
// first. Made after the QApplication and gone before it: going, it joins the
// thread (up to 2 s). One at a time.
class FeedbackSoundPreload {
  public:
    FeedbackSoundPreload();
    ~FeedbackSoundPreload();
    FeedbackSoundPreload(const FeedbackSoundPreload&) = delete;
    FeedbackSoundPreload& operator=(const FeedbackSoundPreload&) = delete;
};

// Whether the clips are loaded (by either call above or by a first play).
[[nodiscard]] bool FeedbackSoundsReady();

// When set, PlayFeedbackSound reports to the hook instead of playing.
void SetFeedbackSoundHookForTesting(std::function<void(FeedbackSound)> hook);

} // namespace brambell
