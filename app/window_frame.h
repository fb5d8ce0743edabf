#pragma once
// What the program's three windows share about their frame: where they open, their
// size, and the title bar without a control box.

class QWidget;

namespace brambell {

// Puts `window` at (50, 50), 380 x 250 pixels, where every window of the program opens.
void PlaceWindow(QWidget& window);

// Title only: the window manager draws no system menu and no close, minimise or
// maximise buttons. Hides the window if it is shown (Qt re-creates the frame).
void HideControlBox(QWidget& window);

} // namespace brambell
