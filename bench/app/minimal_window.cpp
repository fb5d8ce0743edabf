// The reference of the launch benchmark: the smallest Qt Widgets program that
// shows a window, built with the same flags as the client.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("minimal"));
    window.resize(380, 250);
    window.show();
    return app.exec();
}
