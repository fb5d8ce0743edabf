/*
 * Shows the update log dialog: the constructor builds a read-only text box and starts a TCP
 * connection, the connected signal sends the fixed request, and each readyRead replaces both the
 * stored and the shown text. Closing, through done or the destructor, writes the alert setting
 * once, with m_closed as the guard.
 */
#include "app/update_log_window.h"

#include "app/qt_text.h"
#include "app/window_frame.h"

#include <QTcpSocket>
#include <QTextEdit>
#include <QVBoxLayout>

namespace brambell {

QString BreakAfterSemicolons(const QString& text) {
    QString out = text;
    // Fullwidth and ASCII semicolons are replaced in separate passes, so "a；b;c" becomes
    // "a；\nb;\nc".
    out.replace(QStringLiteral("；"), QStringLiteral("；\n"));
    out.replace(QLatin1Char(';'), QStringLiteral(";\n"));
    return out;
}

UpdateLogWindow::UpdateLogWindow(AppState& state, const QString& host, quint16 port, QWidget* parent)
    : QDialog(parent), m_state(state) {
    setObjectName(QStringLiteral("更新日志"));
    setWindowTitle(QStringLiteral("更新日志"));
    PlaceWindow(*this);

    m_logBox = new QTextEdit(this);
    m_logBox->setObjectName(QStringLiteral("超级编辑框1"));
    m_logBox->setAccessibleName(QStringLiteral("更新日志"));
    m_logBox->setReadOnly(true);
    m_logBox->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_logBox);

    m_client = new QTcpSocket(this);
    m_client->setObjectName(QStringLiteral("客户1"));
    connect(m_client, &QTcpSocket::connected, this, &UpdateLogWindow::onConnected);
    connect(m_client, &QTcpSocket::readyRead, this, &UpdateLogWindow::onDataArrived);
    // A failed connection only leaves the box empty.
    m_client->connectToHost(host, port);
}

UpdateLogWindow::~UpdateLogWindow() {
    // Covers a window destroyed without done being called; m_closed keeps the setting from being
    // written twice.
    onClosing();
}

void UpdateLogWindow::done(int result) {
    onClosing();
    QDialog::done(result);
}

void UpdateLogWindow::onConnected() {
    // sizeof counts the array's terminating zero, so subtracting one sends only the request's
    // characters.
    m_client->write(kUpdateLogRequest, sizeof kUpdateLogRequest - 1);
}

void UpdateLogWindow::onDataArrived() {
    // Each arrival replaces the text; it ends at its first zero byte.
    const QByteArray bytes = m_client->readAll();
    const qsizetype nul = bytes.indexOf('\0');
    // With no zero byte the whole arrival is kept; a zero at index 0 gives empty text.
    const QByteArray head = nul < 0 ? bytes : bytes.left(nul);
    m_state.updateLogText = Text(head.constData(), static_cast<size_t>(head.size()));
    m_logBox->setPlainText(BreakAfterSemicolons(ToQString(m_state.updateLogText)));
}

void UpdateLogWindow::onClosing() {
    if (m_closed)
        return;
    m_closed = true;
    // From now on the log is not shown at start until the updater resets "alert".
    WriteSetting(m_state, "update", "alert", "1");
}

} // namespace brambell
