/*
 * Applies the frame that all windows share: a fixed opening geometry and a title bar with no
 * control box.
 */
#include "app/window_frame.h"

#include <QWidget>

namespace brambell {

void PlaceWindow(QWidget& window) {
    window.setGeometry(50, 50, 380, 250);
}

void HideControlBox(QWidget& window) {
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

} // namespace brambell
