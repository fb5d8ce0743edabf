#pragma once
// The window 更新日志: connects its TCP client 客户1 to the information server,
// sends the 8-byte request and shows each arrival in 超级编辑框1, one entry per
// line. Closing it writes "update"/"alert" := "1". UI thread only; the socket
// reports through the event loop, so no worker is involved.

#include "app/app_state.h"

#include <QDialog>

class QTcpSocket;
class QTextEdit;

namespace brambell {

class UpdateLogWindow : public QDialog {
    Q_OBJECT
  public:
    // Connects at once (UpdateLogWindowCreated). `state` outlives the window.
    UpdateLogWindow(AppState& state, const QString& host, quint16 port, QWidget* parent = nullptr);
    ~UpdateLogWindow() override;

    QTextEdit* logBox() const { return m_logBox; }

    void done(int result) override;

    // The request, ASCII, sent without a terminating zero.
    static constexpr char kUpdateLogRequest[] = "veoqrgfl";

  private:
    void onConnected();
    void onDataArrived();
    void onClosing();

    AppState& m_state;
    QTcpSocket* m_client = nullptr; // 客户1
    QTextEdit* m_logBox = nullptr;  // 超级编辑框1
    bool m_closed = false;
};

// One line per entry: a line break after every "；" and every ";", the
// semicolons kept.
[[nodiscard]] QString BreakAfterSemicolons(const QString& text);

} // namespace brambell
