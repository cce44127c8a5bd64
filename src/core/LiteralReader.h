#pragma once
// Reads literal-data text as data, never as code: bracketed lists, braced
// records with quoted names, quoted texts (single or double quotes, backslash
// escapes), whole and real numbers, True/False/None; strict JSON reads as well.
// Threading: pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/LiteralValue.h"

namespace ostrel {

class LiteralReader {
public:
    // Longer input is refused unread; deeper nesting is refused where it starts.
    static constexpr size_t maxInputSize = 65536;
    static constexpr int maxDepth = 32;

    // One value, blanks allowed around it. On failure none, and `error` (when
    // given) says what and at which byte offset.
    static std::optional<LiteralValue> parse(std::string_view text, std::string* error = nullptr);

    // Well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
    static bool isUtf8(std::string_view text);
};

}  // namespace ostrel
