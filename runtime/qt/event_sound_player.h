#pragma once
// Plays short clips once, asynchronously, through the system's sound output and
// not through the audio engine (QSoundEffect). UI thread only: the effects are
// QObjects of the thread that made the player.

#include <QObject>
#include <QString>
#include <QUrl>
#include <map>
#include <memory>

class QMediaDevices;
class QSoundEffect;

namespace brambell {

class EventSoundPlayer : public QObject {
    Q_OBJECT
  public:
    explicit EventSoundPlayer(QObject* parent = nullptr);
    ~EventSoundPlayer() override;

    // Loads the clip at `source` (a qrc: or file: URL) under `id` and plays it
    // once, muted, so that its first real play neither loads nor opens a stream.
    // Only while a sound output exists.
    void preload(int id, const QUrl& source);

    // Starts the clip from its beginning and returns at once. Without a sound output
    // it does nothing: an effect with nowhere to play reports "playing" for too long
    // and could be taken for a working device.
    void play(int id);

    [[nodiscard]] bool hasOutputDevice() const { return m_hasOutput; }

  private:
    QSoundEffect* effectFor(int id);
    void warmUp(QSoundEffect* effect);
    void refreshOutputs();

    QMediaDevices* m_devices = nullptr;
    bool m_hasOutput = false;
    std::map<int, QUrl> m_sources;
    std::map<int, QSoundEffect*> m_effects; // children of this object
};

} // namespace brambell
