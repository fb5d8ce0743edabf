#pragma once
// The key codes of the shell's handlers: the virtual-key table and its mapping
// from Qt's key codes.

#include "runtime/qt/qt_key_codes.h"
#include "runtime/virtual_keys.h"
