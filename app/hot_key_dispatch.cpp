/*
 * Binds the action table's keys to platform hot keys of Ctrl plus a key, and turns each hot-key
 * event back into its action. Registrations live in one map from platform identifier to place, key
 * code and action. registerKeys and unregisterKeys fill and empty it by place, dispatch looks
 * events up in it, and the destructor releases whatever is left. The volume steps only forward to
 * the player's rule.
 */
#include "app/hot_key_dispatch.h"

#include "app/log_categories.h"
#include "player/player_control.h"
#include "runtime/qt/global_hot_keys.h"

namespace brambell {

// The step rule lives with the player, which applies it to a playing stream too.
float VolumeStepUp(float volume) {
    return RaisedVolume(volume);
}

float VolumeStepDown(float volume) {
    return LoweredVolume(volume);
}

HotKeyDispatcher::HotKeyDispatcher(GlobalHotKeys& hotKeys, ActionContext context)
    : m_hotKeys(hotKeys), m_context(std::move(context)) {
    m_connection = QObject::connect(&hotKeys, &GlobalHotKeys::hotKey, [this](int id) { dispatch(id); });
}

HotKeyDispatcher::~HotKeyDispatcher() {
    // Disconnected first, so no event can reach dispatch while the keys are being released.
    QObject::disconnect(m_connection);
    for (const auto& [id, reg] : m_registrations)
        m_hotKeys.Unregister(id);
}

void HotKeyDispatcher::registerKeys(KeyPlace place) {
    for (const Action& action : Actions()) {
        if (!(action.places & PlaceBit(place)))
            continue;
        for (int code : action.keys) {
            // Code 0 is no key, and a code already held at this place is skipped, so calling
            // registerKeys twice for one place changes nothing.
            if (code == 0 || idOf(place, code) != 0)
                continue;
            const int id = m_hotKeys.RegisterCtrlKey(code);
            // 0 is the refusal, so no map entry ever has identifier 0.
            if (id == 0) {
                qCWarning(LogHotKeys()).noquote()
                    << "hot key" << QString::fromStdString(KeyLabel(place, code))
                    << "refused: another program holds it, or the keyboard has no such key";
                continue;
            }
            m_registrations[id] = Registration{place, code, &action};
        }
    }
}

void HotKeyDispatcher::unregisterKeys(KeyPlace place) {
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        if (it->second.place == place) {
            m_hotKeys.Unregister(it->first);
            // erase returns the next element, so only the else branch advances the iterator.
            it = m_registrations.erase(it);
        } else {
            ++it;
        }
    }
}

void HotKeyDispatcher::dispatch(int id) {
    const auto it = m_registrations.find(id);
    if (it == m_registrations.end())
        return;
    const Registration& reg = it->second;
    qCDebug(LogHotKeys()).noquote() << "hot key" << QString::fromStdString(KeyLabel(reg.place, reg.code))
                                    << "->"
                                    << QString::fromUtf8(reg.action->name.data(),
                                                         qsizetype(reg.action->name.size()));
    reg.action->run(m_context, reg.place, reg.code);
}

int HotKeyDispatcher::idOf(KeyPlace place, int code) const {
    // The map is keyed by identifier, so finding a place and code takes a full scan.
    for (const auto& [id, reg] : m_registrations) {
        if (reg.place == place && reg.code == code)
            return id;
    }
    return 0;
}

} // namespace brambell
