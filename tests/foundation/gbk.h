#pragma once
// Test helper: GBK texts written as readable UTF-8 literals.

#include "runtime/codepage.h"

namespace brambell::test {

inline Text G(std::string_view utf8) {
    return codepage::Utf8ToGbk(utf8);
}
inline std::string U(const Text& gbk) {
    return codepage::GbkToUtf8(gbk);
}

} // namespace brambell::test
