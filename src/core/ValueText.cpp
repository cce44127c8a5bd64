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

namespace {
// Fixed-point text with `places` decimals, correctly rounded on the exact
// binary value with exact ties to even; independent of the process locale.
std::optional<std::string> fixedText(double v, int places) {
    char buf[400];
    auto res =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places < 0 ? 0 : places);
    if (res.ec != std::errc()) return std::nullopt;
    return std::string(buf, res.ptr);
}
}  // namespace

double roundPlaces(double v, int places) {
    if (!std::isfinite(v)) return v;
    if (places > 300) return v;
    auto text = fixedText(v, places);
    if (!text) return v;
    double out = v;
    std::from_chars(text->data(), text->data() + text->size(), out);
    return out;
}

std::string formatFixed(double v, int places) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    auto text = fixedText(v, places);
    return text ? *text : formatDouble(v);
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
    const char* b = t.c_str();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    // One sign at most: "+-5" is no number.
    if (b == e || *b == '+' || (b != t.c_str() && *b == '-')) return std::nullopt;
    // from_chars ignores the process locale, so a decimal comma locale set by
    // the GUI library cannot change what "0.8" means.
    double v = 0;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != e) return std::nullopt;
    // "nan", "inf" and overflowing texts are no measured or configured value.
    if (!std::isfinite(v)) return std::nullopt;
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
