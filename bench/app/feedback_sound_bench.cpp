// First feedback sound: how long the UI thread is held by the first sound of the
// process, with and without the start-up preload, on the machine's sound server
// (PULSE_SERVER; see run_feedback_sound_bench.sh).
//
//   bench_feedback_sound cold        the first Enter sets the sound system up
//   bench_feedback_sound preloaded   the preload ran at start, the user then typed
//
// Prints one line: mode, the preload's own hold of the UI thread, how long the
// preload took to finish, and the first sound's hold of the UI thread (ms).

#include "app/feedback_sounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool preloaded = argc > 1 && std::strcmp(argv[1], "preloaded") == 0;
    QElapsedTimer timer;
    double startHold = 0, readyAfter = 0;
    std::unique_ptr<brambell::FeedbackSoundPreload> preload;
    if (preloaded) {
        timer.start();
        preload = std::make_unique<brambell::FeedbackSoundPreload>();
        startHold = timer.nsecsElapsed() / 1e6;
        while (!brambell::FeedbackSoundsReady() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        readyAfter = timer.nsecsElapsed() / 1e6;
    }
    // The time a user takes to type a keyword and press Enter is far longer;
    // the clips finish loading meanwhile.
    QTimer::singleShot(300, &app, [&] {
        timer.restart();
        brambell::PlayFeedbackSound(brambell::FeedbackSound::Enter);
        const double firstSound = timer.nsecsElapsed() / 1e6;
        std::printf("%s start_hold_ms=%.2f preload_done_ms=%.2f first_sound_hold_ms=%.2f\n",
                    preloaded ? "preloaded" : "cold", startHold, readyAfter, firstSound);
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
    });
    return app.exec();
}
