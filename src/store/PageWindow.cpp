#include "store/PageWindow.h"

#include <ctime>

#include "core/ValueText.h"

namespace ostrel {

int64_t PageWindow::Page::offset(int64_t pageSize) const {
    return number <= 1 ? 0 : pageSize * (number - 1);
}

std::optional<PageWindow::Page> PageWindow::parsePage(const Value& page, std::string* error) {
    Page p;
    if (page.isText() && page.asText() == "all") {
        p.all = true;
        return p;
    }
    std::optional<long long> n;
    if (page.isInt())
        n = page.asInt();
    else if (page.isText())
        n = parseInt(page.asText());
    // Keeps the offset arithmetic far from overflow.
    if (!n || *n > 1000000000000LL) {
        if (error) *error = "page \"" + page.toText() + "\" is neither a page number nor \"all\"";
        return std::nullopt;
    }
    p.number = *n;
    return p;
}

namespace {

// Reads 1 or 2 digits (4 for the year) at `pos`.
bool readNumber(const std::string& t, size_t& pos, size_t minDigits, size_t maxDigits, int* out) {
    size_t start = pos;
    int v = 0;
    while (pos < t.size() && pos - start < maxDigits && t[pos] >= '0' && t[pos] <= '9')
        v = v * 10 + (t[pos++] - '0');
    if (pos - start < minDigits) return false;
    *out = v;
    return true;
}

bool expect(const std::string& t, size_t& pos, char c) {
    if (pos >= t.size() || t[pos] != c) return false;
    ++pos;
    return true;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<int64_t> PageWindow::parseLocalTime(const std::string& text, std::string* error) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    size_t pos = 0;
    bool ok = readNumber(text, pos, 4, 4, &y) && expect(text, pos, '-') &&
              readNumber(text, pos, 1, 2, &mo) && expect(text, pos, '-') &&
              readNumber(text, pos, 1, 2, &d) && expect(text, pos, ' ') &&
              readNumber(text, pos, 1, 2, &h) && expect(text, pos, ':') &&
              readNumber(text, pos, 1, 2, &mi) && expect(text, pos, ':') &&
              readNumber(text, pos, 1, 2, &s) && pos == text.size();
    ok = ok && y >= 1 && mo >= 1 && mo <= 12 && d >= 1 && d <= daysInMonth(y, mo) && h <= 23 &&
         mi <= 59 && s <= 59;
    if (!ok) {
        if (error) *error = "time data '" + text + "' does not match format '%Y-%m-%d %H:%M:%S'";
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(y == 1969 || y == 1970)) {
        if (error) *error = "time '" + text + "' has no local-time equivalent";
        return std::nullopt;
    }
    return static_cast<int64_t>(t);
}

std::optional<PageWindow::Window> PageWindow::window(const std::string& startText,
                                                     const std::string& endText, int64_t now,
                                                     std::string* error) {
    Window w;
    if (startText.empty() || endText.empty()) {
        w.end = now;
        w.start = now - defaultWindowSeconds;
        return w;
    }
    std::optional<int64_t> start = parseLocalTime(startText, error);
    if (!start) return std::nullopt;
    std::optional<int64_t> end = parseLocalTime(endText, error);
    if (!end) return std::nullopt;
    w.start = *start;
    w.end = *end;
    return w;
}

int64_t PageWindow::pageCount(int64_t rows, int64_t pageSize) {
    if (rows <= 0 || pageSize <= 0) return 0;
    return (rows + pageSize - 1) / pageSize;
}

}  // namespace ostrel
