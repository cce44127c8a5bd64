#include "core/ValueText.h"


#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrel {

std::string formatDouble(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, then laid out the way the
    // rest of the system expects (the repr rule: fixed for 1e-4 <= |v| < 1e16).
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    size_t epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    int exp = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (exp < -4 || exp >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += ebuf;
    } else if (exp < 0) {
        out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    return neg ? "-" + out : out;
}

double roundPlaces(double v, int places) {
    if (!std::isfinite(v)) return v;
    if (places > 300) return v;
    // glibc's printf is correctly rounded on the exact binary value in the
    // default rounding mode, which resolves exact ties to even.
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", places < 0 ? 0 : places, v);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return v;
    return std::strtod(buf, nullptr);
}

std::string formatFixed(double v, int places) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", places < 0 ? 0 : places, v);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return formatDouble(v);
    return std::string(buf, static_cast<size_t>(n));
}

std::string trimText(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    size_t b = text.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

std::optional<long long> parseInt(const std::string& text) {
    std::string t = trimText(text);
    if (t.empty()) return std::nullopt;
    const char* b = t.c_str();
    // One sign at most: "+-5" is no number.
    if (*b == '+' && t.size() > 1 && t[1] != '-') ++b;
    long long out = 0;
    auto res = std::from_chars(b, t.c_str() + t.size(), out);
    if (res.ec != std::errc() || res.ptr != t.c_str() + t.size()) return std::nullopt;
    return out;
}

std::optional<double> parseDouble(const std::string& text) {
    std::string t = trimText(text);
    if (t.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    // Hex floats are not numbers to this system; "nan" and "inf" read as
    // such, so callers that need a finite value check for one.
    for (char c : t)
        if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}

std::string toHex(const void* data, size_t size) {
    static const char* kDigits = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.resize(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0x0f];
    }
    return out;
}

std::string toHex(const std::string& bytes) { return toHex(bytes.data(), bytes.size()); }

}  // namespace ostrel
