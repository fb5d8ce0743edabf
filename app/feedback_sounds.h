#pragma once
// The four feedback sounds, embedded in the program and played once,
// asynchronously, outside the audio engine. UI thread only. Never blocks; with no
// sound device the sound is skipped at once.

#include <functional>

namespace brambell {

enum class FeedbackSound { Tick, Enter, Click, DownloadDone };

void PlayFeedbackSound(FeedbackSound sound);

// Loads the clips ahead of their first use (optional; the first play does it
// otherwise). Needs the QApplication.
void PreloadFeedbackSounds();

// When set, PlayFeedbackSound reports to the hook instead of playing.
void SetFeedbackSoundHookForTesting(std::function<void(FeedbackSound)> hook);

} // namespace brambell
