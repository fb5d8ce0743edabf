#include "runtime/qt/event_sound_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

namespace brambell {

EventSoundPlayer::EventSoundPlayer(QObject* parent) : QObject(parent), m_devices(new QMediaDevices(this)) {
    // Asking for the outputs at every play costs a query of the sound system; the
    // answer is kept and renewed when the system reports a change.
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &EventSoundPlayer::refreshOutputs);
    refreshOutputs();
}

EventSoundPlayer::~EventSoundPlayer() = default;

void EventSoundPlayer::refreshOutputs() {
    // Each effect is bound to the default output of the moment it was made: after
    // any change (a device added, removed, or a new default) they are made anew.
    for (auto& [id, effect] : m_effects)
        effect->deleteLater();
    m_effects.clear();
    m_hasOutput = !QMediaDevices::audioOutputs().isEmpty();
    if (!m_hasOutput)
        return;
    for (const auto& [id, source] : m_sources)
        warmUp(effectFor(id));
}

void EventSoundPlayer::preload(int id, const QUrl& source) {
    m_sources[id] = source;
    if (auto it = m_effects.find(id); it != m_effects.end()) {
        it->second->deleteLater();
        m_effects.erase(it);
    }
    if (m_hasOutput)
        warmUp(effectFor(id));
}

void EventSoundPlayer::warmUp(QSoundEffect* effect) {
    if (!effect)
        return;
    // An effect opens its stream to the sound server at its first play, which
    // holds the calling thread for 5-30 ms: a silent first play here, at start,
    // spares the first real one. Unmuted again as soon as it has ended (or by
    // a real play that comes first).
    effect->setMuted(true);
    // The connection goes with the effect if it is replaced before it ends.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(effect, &QSoundEffect::playingChanged, effect, [effect, connection] {
        if (effect->isPlaying())
            return;
        effect->setMuted(false);
        disconnect(*connection);
    });
    effect->play();
}

QSoundEffect* EventSoundPlayer::effectFor(int id) {
    if (auto it = m_effects.find(id); it != m_effects.end())
        return it->second;
    const auto source = m_sources.find(id);
    if (source == m_sources.end())
        return nullptr;
    auto* effect = new QSoundEffect(QMediaDevices::defaultAudioOutput(), this);
    effect->setSource(source->second);
    m_effects.emplace(id, effect);
    return effect;
}

void EventSoundPlayer::play(int id) {
    if (!m_hasOutput)
        return;
    QSoundEffect* effect = effectFor(id);
    if (!effect)
        return;
    // play() restarts a clip that is still sounding (the silent warm-up
    // included); loading happens in the background and the clip starts once
    // loaded.
    effect->setMuted(false);
    effect->play();
}

} // namespace brambell
