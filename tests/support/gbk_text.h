#pragma once
// GBK texts written in tests as readable UTF-8 literals, and back.

#include "runtime/codepage.h"

#include <string>
#include <string_view>

namespace brambell::test {

inline Text G(std::string_view utf8) {
    return codepage::Utf8ToGbk(utf8);
}
inline std::string U(const Text& gbk) {
    return codepage::GbkToUtf8(gbk);
}

} // namespace brambell::test
