#pragma once
// One way of receiving Ctrl+key combinations. Each backend lives in a file of its
// own; CreateHotKeyBackend picks the first one the running application can use.
// UI thread only.

#include <QObject>
#include <memory>

class QWidget;

namespace brambell {

class HotKeyBackend : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~HotKeyBackend() override;

    // Whether the backend can work in the running application at all.
    [[nodiscard]] virtual bool IsAvailable() const = 0;
    // Whether its keys act while no window of the program is active.
    [[nodiscard]] virtual bool IsGlobal() const = 0;
    // Ctrl plus the virtual-key `code` (runtime/virtual_keys.h), reported under
    // `id`. False when the key has no equivalent here or another program holds it.
    virtual bool Register(int id, int code) = 0;
    // Releases `id`; unknown identifiers are ignored.
    virtual void Unregister(int id) = 0;

  signals:
    // On the UI thread, with the identifier given to Register.
    void activated(int id);
};

// Grabs on the X11 root window; IsAvailable() is false without an X11 connection.
[[nodiscard]] std::unique_ptr<HotKeyBackend> CreateX11HotKeyBackend();
// Application-wide shortcuts owned by `window` (which must outlive the backend):
// they act only while a window of the program is active.
[[nodiscard]] std::unique_ptr<HotKeyBackend> CreateShortcutHotKeyBackend(QWidget* window);

// X11 grabs where they work, else application shortcuts of `window`.
[[nodiscard]] std::unique_ptr<HotKeyBackend> CreateHotKeyBackend(QWidget* window);

} // namespace brambell
