/*
 * Translates Qt key codes into the shell's virtual-key codes, so that handlers written against the
 * virtual-key table can take Qt key events.
 */
#include "app/virtual_keys.h"

#include <Qt>

namespace brambell::vk {

int FromQtKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Backspace: return Backspace;
    // Return and the keypad's Enter both give Enter. Any key not listed gives 0.
    case Qt::Key_Return:
    case Qt::Key_Enter: return Enter;
    case Qt::Key_Escape: return Esc;
    case Qt::Key_Space: return Space;
    case Qt::Key_Left: return Left;
    case Qt::Key_Up: return Up;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    case Qt::Key_Delete: return Delete;
    case Qt::Key_Menu: return Applications;
    case Qt::Key_F5: return F5;
    default: return 0;
    }
}

} // namespace brambell::vk
