#pragma once
// The lyrics window 歌词窗口: an edit box 编辑框1 (a hidden work buffer that never
// takes the focus) and a read-only rich-text box 超级编辑框1 that holds the focus,
// both filled by the lyrics code when the window is created. In the rich-text box
// Backspace closes the window and Space sends Ctrl+L through the system's keyboard
// input. UI thread only.

#include "runtime/qt/key_simulation.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLineEdit;
class QTextEdit;

namespace brambell {

using KeySimulator = std::function<bool(const std::vector<KeyStroke>&)>;

class LyricsWindow : public QWidget {
    Q_OBJECT
  public:
    // `onCreated` fills the window (the created event); `simulate` sends keys
    // (the system's input by default). Deletes itself when closed.
    explicit LyricsWindow(std::function<void(LyricsWindow&)> onCreated = {},
                          KeySimulator simulate = SimulateKeys, QWidget* parent = nullptr);

    QLineEdit* editBox() const { return m_editBox; } // 编辑框1
    QTextEdit* textBox() const { return m_textBox; } // 超级编辑框1

  private:
    void textBoxKey(int vk);

    QLineEdit* m_editBox = nullptr;
    QTextEdit* m_textBox = nullptr;
    KeySimulator m_simulate;
};

} // namespace brambell
