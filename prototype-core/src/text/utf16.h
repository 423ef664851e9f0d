#pragma once
// UTF-16 text (as Windows tools save report files) turned into UTF-8. Strict, like the
// UTF-8 checks: an unpaired surrogate is refused, never replaced, so a text that reaches
// the program is exactly the text that was saved.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::text {

enum class ByteOrder { LittleEndian, BigEndian };

// The UTF-8 form of `bytes` read as 16-bit code units in `order` (no byte order mark is
// looked for or dropped). Fails with "INVALID_UTF16": detail "length" for an odd number of
// bytes, else the byte offset (decimal) of the code unit that is an unpaired surrogate.
Result<std::string> utf16_to_utf8(std::string_view bytes, ByteOrder order);

}  // namespace vkr::text
