#pragma once
// Turns a widget's key presses into key-down calls with virtual-key codes
// (runtime/virtual_keys.h). Keys in `handled` are consumed (the widget never sees them); all others
// reach the widget untouched. UI thread only.

#include <QObject>
#include <functional>
#include <set>

class QWidget;

namespace brambell {

class KeyDownFilter : public QObject {
  public:
    // Installs itself on `target` and is owned by it.
    KeyDownFilter(QWidget* target, std::set<int> handled, std::function<void(int vk)> onKeyDown);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::set<int> m_handled;
    std::function<void(int)> m_onKeyDown;
};

} // namespace brambell
