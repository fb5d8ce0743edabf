#include "app/lyrics_window.h"

#include "app/action_table.h"
#include "app/key_down_filter.h"
#include "app/virtual_keys.h"
#include "app/window_frame.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace brambell {

LyricsWindow::LyricsWindow(std::function<void(LyricsWindow&)> onCreated, KeySimulator simulate,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), m_simulate(std::move(simulate)) {
    setObjectName(QStringLiteral("歌词窗口"));
    setWindowTitle(QStringLiteral("歌词窗口"));
    setAttribute(Qt::WA_DeleteOnClose);
    PlaceWindow(*this);
    // Control box off, as for the main window.
    HideControlBox(*this);

    m_editBox = new QLineEdit(this);
    m_editBox->setObjectName(QStringLiteral("编辑框1"));
    m_editBox->setAccessibleName(QStringLiteral("歌曲"));
    // A work buffer only: never shown, never in the focus chain.
    m_editBox->setVisible(false);
    m_editBox->setFocusPolicy(Qt::NoFocus);
    m_textBox = new QTextEdit(this);
    m_textBox->setObjectName(QStringLiteral("超级编辑框1"));
    m_textBox->setAccessibleName(QStringLiteral("歌词"));
    // Read by moving the caret and selecting, not edited; the keys the action table
    // gives this box (Backspace, Space) are taken by the filter below.
    m_textBox->setReadOnly(true);
    m_textBox->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_textBox->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_textBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editBox);
    layout->addWidget(m_textBox, 1);

    new KeyDownFilter(m_textBox, KeysAt(KeyPlace::LyricsBox), [this](int code) { textBoxKey(code); });

    if (onCreated)
        onCreated(*this);
}

void LyricsWindow::textBoxKey(int code) {
    ActionContext context;
    context.closeLyrics = [this] { close(); };
    context.sendCtrlL = [this] {
        m_simulate({{vk::Ctrl, true}, {vk::L, true}, {vk::Ctrl, false}, {vk::L, false}});
    };
    RunKey(KeyPlace::LyricsBox, code, context);
}

} // namespace brambell
