// The embedded feedback sounds: their formats and sizes, and playing them where the
// machine may have no sound output.

#include "app/feedback_sounds.h"
#include "assets/embedded_sounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace brambell {
namespace {

struct WaveInfo {
    bool riff = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    qsizetype dataBytes = -1;
};

// Walks the RIFF chunks of a WAVE file.
WaveInfo parseWave(const QByteArray& file) {
    WaveInfo info;
    if (file.size() < 12 || file.left(4) != "RIFF" || file.mid(8, 4) != "WAVE")
        return info;
    info.riff = qFromLittleEndian<quint32>(file.constData() + 4) == quint32(file.size() - 8);
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(file.constData() + at + 4));
        const char* body = file.constData() + at + 8;
        if (id == "fmt " && size >= 16) {
            info.format = qFromLittleEndian<quint16>(body);
            info.channels = qFromLittleEndian<quint16>(body + 2);
            info.rate = int(qFromLittleEndian<quint32>(body + 4));
            info.bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            info.dataBytes = std::min(size, file.size() - at - 8);
        }
        at += 8 + size + (size & 1);
    }
    return info;
}

TEST(FeedbackSounds, EmbeddedClipsHaveTheirFormats) {
    EnsureEmbeddedSounds();
    struct Clip {
        const char* name;
        int rate;
        qsizetype bytes;
    };
    for (const Clip& c : {Clip{"TickSound", 22050, 4316}, Clip{"EnterSound", 22050, 5120},
                          Clip{"ClickSound", 22050, 14820}, Clip{"DownloadDoneSound", 44100, 239616}}) {
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(c.name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        const WaveInfo w = parseWave(f.readAll());
        EXPECT_TRUE(w.riff) << c.name;
        EXPECT_EQ(w.format, 1) << c.name; // PCM
        EXPECT_EQ(w.channels, 2) << c.name;
        EXPECT_EQ(w.bits, 16) << c.name;
        EXPECT_EQ(w.rate, c.rate) << c.name;
        EXPECT_EQ(w.dataBytes, c.bytes) << c.name;
    }
}

// On a machine without a sound output (as under the tests) the sounds are skipped;
// with one they start in the background. Either way the calls return and nothing
// breaks when the event loop runs on.
TEST(FeedbackSounds, PlayingReturnsAndSurvivesTheEventLoop) {
    PreloadFeedbackSounds();
    for (int round = 0; round < 3; ++round)
        for (FeedbackSound s :
             {FeedbackSound::Tick, FeedbackSound::Enter, FeedbackSound::Click, FeedbackSound::DownloadDone})
            PlayFeedbackSound(s);
    QCoreApplication::processEvents();
}

// The start-up preload: a sound asked for before its thread ended waits for it
// (the two never set the sound system up at once), and the preload's end joins
// the thread, whatever the machine's sound output.
TEST(FeedbackSounds, PreloadThreadIsJoinedAndAnEarlySoundWaitsForIt) {
    {
        FeedbackSoundPreload preload;
        PlayFeedbackSound(FeedbackSound::Tick);
        EXPECT_TRUE(FeedbackSoundsReady());
    }
    QCoreApplication::processEvents(); // the thread's end, delivered late, changes nothing
    PlayFeedbackSound(FeedbackSound::Enter);
    EXPECT_TRUE(FeedbackSoundsReady());
}

TEST(FeedbackSounds, HookReceivesSoundsInsteadOfTheDevice) {
    std::vector<FeedbackSound> heard;
    SetFeedbackSoundHookForTesting([&](FeedbackSound s) { heard.push_back(s); });
    PlayFeedbackSound(FeedbackSound::Enter);
    PlayFeedbackSound(FeedbackSound::DownloadDone);
    SetFeedbackSoundHookForTesting(nullptr);
    EXPECT_EQ(heard, (std::vector<FeedbackSound>{FeedbackSound::Enter, FeedbackSound::DownloadDone}));
}

} // namespace
} // namespace brambell
