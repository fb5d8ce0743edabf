#pragma once
// The typed keyword as it goes into the search address: UTF-8, every byte
// escaped except the space, which becomes '+'.

#include "runtime/text.h"

namespace brambell {

// GBK text -> UTF-8 -> PercentEncode. Empty in, empty out.
[[nodiscard]] Text EncodeKeyword(const Text& text);

// Zero bytes are skipped, a space becomes "+", every other byte (letters and
// digits too) becomes "%XX" with upper-case hex digits.
[[nodiscard]] Text PercentEncode(const Bytes& bytes);

} // namespace brambell
