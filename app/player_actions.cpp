// Bodies that do nothing yet: playback, lyrics, downloads and the audio engine
// fill them in.
#include "app/player_actions.h"

namespace brambell {

void PlayerActions::attachWindow(MainWindow&, SearchController&) {}
void PlayerActions::initAudioEngine() {}
void PlayerActions::freeAudioEngine() {}
void PlayerActions::resolveAndPlay() {}
void PlayerActions::loopTick() {}
void PlayerActions::togglePause() {}
void PlayerActions::seek(std::int64_t) {}
float PlayerActions::currentVolume(float stored) {
    return stored;
}
void PlayerActions::applyVolume(float) {}
void PlayerActions::showLyrics() {}
void PlayerActions::download(DownloadChoice) {}
void PlayerActions::selectNextOutputDevice() {}

} // namespace brambell
