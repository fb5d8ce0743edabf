#pragma once
// The hot keys of the action table (app/action_table.h): registered with the
// platform per place, and each hot-key event run as the action it was registered
// for. UI thread only.

#include "app/action_table.h"

#include <QMetaObject>
#include <cstdint>
#include <map>

namespace brambell {

class GlobalHotKeys;

// Seek step of Ctrl+Right / Ctrl+Left and the list's arrows, in bytes of decoded audio.
inline constexpr std::int64_t kSeekStepBytes = 500000;

// The volume rule: ±0.05 in 32-bit float; above 1 by more than 1e-7 gives 0.99,
// below 0.01 by more than 1e-7 gives 0.01.
[[nodiscard]] float VolumeStepUp(float volume);
[[nodiscard]] float VolumeStepDown(float volume);

class HotKeyDispatcher {
  public:
    // `hotKeys` and whatever `context` points to must outlive the dispatcher.
    HotKeyDispatcher(GlobalHotKeys& hotKeys, ActionContext context);
    ~HotKeyDispatcher();
    HotKeyDispatcher(const HotKeyDispatcher&) = delete;
    HotKeyDispatcher& operator=(const HotKeyDispatcher&) = delete;

    // Registers Ctrl plus each key of `place` (GlobalHotKey or ListHotKey) in the
    // table's order; a key already registered stays as it is. A refused key is
    // logged and never fires; the others work.
    void registerKeys(KeyPlace place);
    // Releases every key of `place`.
    void unregisterKeys(KeyPlace place);

    // The hot-key event: runs the action registered under `id`; an identifier
    // that matches none (0 included) does nothing.
    void dispatch(int id);

    // The identifier of Ctrl+`code` at `place`; 0 when it is not registered.
    [[nodiscard]] int idOf(KeyPlace place, int code) const;

  private:
    struct Registration {
        KeyPlace place;
        int code;
        const Action* action;
    };

    GlobalHotKeys& m_hotKeys;
    ActionContext m_context;
    std::map<int, Registration> m_registrations; // by identifier
    QMetaObject::Connection m_connection;
};

} // namespace brambell
