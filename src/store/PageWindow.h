#pragma once
// Paging and time-window arguments of the console's paged lists.
// Threading: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Value.h"

namespace ostrel {

class PageWindow {
public:
    static constexpr int64_t defaultWindowSeconds = 2592000;  // 30 days

    // A page argument: a whole number (or its text) or "all".
    struct Page {
        bool all = false;
        int64_t number = 1;
        // Offset of the page's first row; pages below 1 start at 0.
        int64_t offset(int64_t pageSize) const;
    };
    static std::optional<Page> parsePage(const Value& page, std::string* error);

    // "%Y-%m-%d %H:%M:%S" read as local time; no value for any other text or
    // an impossible date or time.
    static std::optional<int64_t> parseLocalTime(const std::string& text, std::string* error);

    // The window [start, end]: both texts when both are given, otherwise the
    // 30 days ending at `now`.
    struct Window {
        int64_t start = 0;
        int64_t end = 0;
    };
    static std::optional<Window> window(const std::string& startText, const std::string& endText,
                                        int64_t now, std::string* error);

    // Rows / pageSize rounded up.
    static int64_t pageCount(int64_t rows, int64_t pageSize);
};

}  // namespace ostrel
