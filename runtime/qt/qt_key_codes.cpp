#include "runtime/qt/qt_key_codes.h"

#include "runtime/virtual_keys.h"

#include <Qt>

namespace brambell::vk {
namespace {

struct QtKeyPair {
    int code;
    int qtKey;
};

// One row per Qt key; the first row of a code is the one ToQtKey gives.
constexpr QtKeyPair kQtKeys[] = {
    {Backspace, Qt::Key_Backspace},
    {Enter, Qt::Key_Return},
    {Enter, Qt::Key_Enter},
    {Ctrl, Qt::Key_Control},
    {Esc, Qt::Key_Escape},
    {Space, Qt::Key_Space},
    {Left, Qt::Key_Left},
    {Up, Qt::Key_Up},
    {Right, Qt::Key_Right},
    {Down, Qt::Key_Down},
    {Delete, Qt::Key_Delete},
    {C, Qt::Key_C},
    {E, Qt::Key_E},
    {L, Qt::Key_L},
    {Applications, Qt::Key_Menu},
    {F5, Qt::Key_F5},
};

} // namespace

int FromQtKey(int qtKey) {
    for (const QtKeyPair& pair : kQtKeys) {
        if (pair.qtKey == qtKey)
            return pair.code;
    }
    return 0;
}

int ToQtKey(int code) {
    for (const QtKeyPair& pair : kQtKeys) {
        if (pair.code == code)
            return pair.qtKey;
    }
    return 0;
}

} // namespace brambell::vk
