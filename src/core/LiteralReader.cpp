#include "core/LiteralReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace ostrel {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF included), or npos.
size_t invalidUtf8At(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (i + len > s.size()) return i;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len;
    }
    return std::string_view::npos;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<LiteralValue> parseAll() {
        skipBlanks();
        std::optional<LiteralValue> v = parseValue(0);
        if (!v) return std::nullopt;
        skipBlanks();
        if (pos_ < s_.size()) return fail("unexpected " + describeHere() + " after the value");
        return v;
    }

    const std::string& error() const { return error_; }

private:
    std::optional<LiteralValue> fail(const std::string& what) {
        if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
        return std::nullopt;
    }
    bool failed(const std::string& what) {
        fail(what);
        return false;
    }

    std::string describeHere() const {
        if (pos_ >= s_.size()) return "end of text";
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c >= 0x21 && c < 0x7F) return std::string("character '") + static_cast<char>(c) + "'";
        static const char* hex = "0123456789abcdef";
        return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
    }

    void skipBlanks() {
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
    }

    std::optional<LiteralValue> parseValue(int depth) {
        if (pos_ >= s_.size()) return fail("value expected, found end of text");
        char c = s_[pos_];
        if (c == '[') return parseList(depth + 1);
        if (c == '{') return parseDict(depth + 1);
        if (c == '\'' || c == '"') {
            std::string text;
            if (!parseText(&text)) return std::nullopt;
            return LiteralValue::text(std::move(text));
        }
        if (c == '-' || c == '+' || c == '.' || isDigit(c)) return parseNumber();
        if (isWordChar(c)) return parseWord();
        return fail("unexpected " + describeHere());
    }

    std::optional<LiteralValue> parseList(int depth) {
        if (depth > LiteralReader::maxDepth)
            return fail("nesting deeper than " + std::to_string(LiteralReader::maxDepth));
        ++pos_;  // '['
        LiteralValue::Items items;
        skipBlanks();
        while (true) {
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return LiteralValue::list(std::move(items));
            }
            std::optional<LiteralValue> v = parseValue(depth);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                skipBlanks();
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') continue;
            return fail("',' or ']' expected, found " + describeHere());
        }
    }

    std::optional<LiteralValue> parseDict(int depth) {
        if (depth > LiteralReader::maxDepth)
            return fail("nesting deeper than " + std::to_string(LiteralReader::maxDepth));
        ++pos_;  // '{'
        LiteralValue::Members members;
        skipBlanks();
        while (true) {
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return LiteralValue::dict(std::move(members));
            }
            if (pos_ >= s_.size() || (s_[pos_] != '\'' && s_[pos_] != '"'))
                return fail("quoted member name expected, found " + describeHere());
            std::string name;
            if (!parseText(&name)) return std::nullopt;
            skipBlanks();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return fail("':' expected, found " + describeHere());
            ++pos_;
            skipBlanks();
            std::optional<LiteralValue> v = parseValue(depth);
            if (!v) return std::nullopt;
            // A repeated name keeps the last value, as a dictionary would.
            bool replaced = false;
            for (auto& m : members) {
                if (m.first == name) {
                    m.second = std::move(*v);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) members.emplace_back(std::move(name), std::move(*v));
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                skipBlanks();
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') continue;
            return fail("',' or '}' expected, found " + describeHere());
        }
    }

    // Reads `count` hex digits at the current position.
    bool readHex(int count, uint32_t* out) {
        uint32_t v = 0;
        for (int k = 0; k < count; ++k) {
            int d = pos_ < s_.size() ? hexDigit(s_[pos_]) : -1;
            if (d < 0) return failed("hexadecimal digit expected in escape");
            v = (v << 4) | static_cast<uint32_t>(d);
            ++pos_;
        }
        *out = v;
        return true;
    }

    bool parseText(std::string* out) {
        const char quote = s_[pos_++];
        while (true) {
            if (pos_ >= s_.size()) return failed("unterminated text");
            char c = s_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\n' || c == '\r') return failed("line break inside a text");
            if (c != '\\') {
                *out += c;
                ++pos_;
                continue;
            }
            ++pos_;  // backslash
            if (pos_ >= s_.size()) return failed("unterminated text");
            if (!appendEscape(s_[pos_++], out)) return false;
        }
    }

    // Appends what a backslash followed by `e` stands for; the escape's further
    // characters (hex digits, a second \u) are read here.
    bool appendEscape(char e, std::string* out) {
        static const std::pair<char, char> kSimple[] = {
            {'\\', '\\'}, {'\'', '\''}, {'"', '"'},  {'/', '/'},  {'a', '\a'}, {'b', '\b'},
            {'f', '\f'},  {'n', '\n'},  {'r', '\r'}, {'t', '\t'}, {'v', '\v'},
        };
        if (e == '\n') return true;  // line continuation
        for (const auto& [escape, character] : kSimple) {
            if (e == escape) {
                *out += character;
                return true;
            }
        }
        if (e == 'x' || e == 'u' || e == 'U') return appendCodePoint(e, out);
        if (e >= '0' && e <= '7') {
            uint32_t cp = static_cast<uint32_t>(e - '0');
            for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                cp = cp * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
            appendUtf8(*out, cp);
            return true;
        }
        // An unknown escape keeps its backslash.
        *out += '\\';
        --pos_;
        return true;
    }

    // \xHH, \uHHHH (a high surrogate pairs with a following \u low one), \UHHHHHHHH.
    bool appendCodePoint(char e, std::string* out) {
        uint32_t cp;
        if (!readHex(e == 'x' ? 2 : e == 'u' ? 4 : 8, &cp)) return false;
        if (e != 'x') {
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low = 0;
                if (e == 'u' && pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                    pos_ += 2;
                    if (!readHex(4, &low)) return false;
                }
                if (low < 0xDC00 || low > 0xDFFF) return failed("unpaired surrogate in escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return failed("unpaired surrogate in escape");
            }
            if (cp > 0x10FFFF) return failed("escape beyond U+10FFFF");
        }
        appendUtf8(*out, cp);
        return true;
    }

    std::optional<LiteralValue> parseNumber() {
        const size_t start = pos_;
        if (s_[pos_] == '-' || s_[pos_] == '+') ++pos_;
        const size_t intStart = pos_;
        while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
        const size_t intDigits = pos_ - intStart;
        bool isReal = false;
        size_t fracDigits = 0;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            isReal = true;
            ++pos_;
            const size_t fracStart = pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            fracDigits = pos_ - fracStart;
        }
        if (intDigits == 0 && fracDigits == 0) {
            pos_ = start;
            return fail("malformed number");
        }
        if (intDigits > 1 && s_[intStart] == '0' && !isReal) {
            pos_ = start;
            return fail("number with a leading zero");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            isReal = true;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
            const size_t expStart = pos_;
            while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            if (pos_ == expStart) return fail("exponent digits expected");
        }
        if (pos_ < s_.size() && (isWordChar(s_[pos_]) || s_[pos_] == '.'))
            return fail("malformed number");
        // from_chars takes no '+' sign.
        size_t from = start;
        if (s_[from] == '+') ++from;
        const char* first = s_.data() + from;
        const char* last = s_.data() + pos_;
        if (!isReal) {
            int64_t v = 0;
            auto r = std::from_chars(first, last, v);
            if (r.ec != std::errc() || r.ptr != last) {
                pos_ = start;
                return fail("whole number out of range");
            }
            return LiteralValue::integer(v);
        }
        double d = 0.0;
        auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
            pos_ = start;
            return fail("real number out of range");
        }
        return LiteralValue::real(d);
    }

    std::optional<LiteralValue> parseWord() {
        const size_t start = pos_;
        while (pos_ < s_.size() && isWordChar(s_[pos_])) ++pos_;
        std::string_view word = s_.substr(start, pos_ - start);
        if (word == "True" || word == "true") return LiteralValue::boolean(true);
        if (word == "False" || word == "false") return LiteralValue::boolean(false);
        if (word == "None" || word == "null") return LiteralValue::none();
        pos_ = start;
        std::string shown(word.substr(0, 32));
        return fail("unexpected word '" + shown + "'");
    }

    std::string_view s_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::optional<LiteralValue> LiteralReader::parse(std::string_view text, std::string* error) {
    auto setError = [error](const std::string& e) {
        if (error) *error = e;
    };
    if (text.size() > maxInputSize) {
        setError("literal data of " + std::to_string(text.size()) + " bytes exceeds " +
                 std::to_string(maxInputSize));
        return std::nullopt;
    }
    size_t bad = invalidUtf8At(text);
    if (bad != std::string_view::npos) {
        setError("literal data is not UTF-8 text at offset " + std::to_string(bad));
        return std::nullopt;
    }
    Parser parser(text);
    std::optional<LiteralValue> v = parser.parseAll();
    if (!v) setError("literal data: " + parser.error());
    return v;
}

bool LiteralReader::isUtf8(std::string_view text) {
    return invalidUtf8At(text) == std::string_view::npos;
}

}  // namespace ostrel
