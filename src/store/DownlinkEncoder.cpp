#include "store/DownlinkEncoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ValueText.h"
#include "core/settings.h"

namespace ostrel {

namespace {

enum class Field { U8, U16, U32, I16, F32 };

const char* fieldName(Field f) {
    switch (f) {
        case Field::U8: return "unsigned 8-bit";
        case Field::U16: return "unsigned 16-bit";
        case Field::U32: return "unsigned 32-bit";
        case Field::I16: return "signed 16-bit";
        case Field::F32: return "float";
    }
    return "";
}

// A downlink pack code of the parameter table: `count` values of `field`, or a
// text (`text`) of at most `maxBytes` bytes (0: no bound of its own).
struct Layout {
    Field field = Field::U8;
    int count = 1;
    bool text = false;
    int maxBytes = 0;
};

std::optional<Layout> layoutOf(const std::string& code) {
    size_t i = 0;
    int n = 0;
    while (i < code.size() && code[i] >= '0' && code[i] <= '9' && n < 1000) n = n * 10 + (code[i++] - '0');
    if (i + 1 != code.size()) return std::nullopt;
    Layout l;
    switch (code[i]) {
        case 'B': l.field = Field::U8; break;
        case 'H': l.field = Field::U16; break;
        case 'I': l.field = Field::U32; break;
        case 'h': l.field = Field::I16; break;
        case 'f': l.field = Field::F32; break;
        case 's': l.text = true; l.maxBytes = n; return l;
        default: return std::nullopt;
    }
    if (i > 0 && n == 0) return std::nullopt;
    l.count = i > 0 ? n : 1;
    return l;
}

// The layout a parameter packs by uri: several values or a text. A lone value
// packs only by the definition's own code, so it has none here.
std::optional<Layout> uriLayout(const std::string& uri) {
    const settings::ParamInfo* info = settings::uriTocolnameDict(uri);
    if (!info) return std::nullopt;
    std::optional<Layout> l = layoutOf(info->downlink);
    if (!l || (!l->text && l->count < 2)) return std::nullopt;
    return l;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(trimText(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                             : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

void appendBigEndian(QByteArray& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool isWholeText(const std::string& t) {
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

bool appendField(QByteArray& out, Field field, const std::string& text, std::string* error) {
    const std::string part = trimText(text);
    auto fail = [&](const std::string& why) {
        if (error) *error = "value \"" + part + "\" " + why + " (" + fieldName(field) + ")";
        return false;
    };
    if (field == Field::F32) {
        std::optional<double> d = parseDouble(part);
        if (!d || !std::isfinite(*d)) return fail("is not a number");
        // Like every other value, one above the largest single still rounds to
        // it unless it lies at or past the midpoint to the next power of two.
        const double maxSingle = std::numeric_limits<float>::max();
        if (std::fabs(*d) >= std::ldexp(1.0, 128) - std::ldexp(1.0, 103))
            return fail("is out of range");
        const float f = std::fabs(*d) > maxSingle
                            ? static_cast<float>(std::copysign(maxSingle, *d))
                            : static_cast<float>(*d);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        appendBigEndian(out, bits, 4);
        return true;
    }
    const bool whole = isWholeText(part);
    std::optional<long long> n = whole ? parseInt(part) : std::nullopt;
    if (!n) {
        if (whole) return fail("is out of range");
        return fail(parseDouble(part) ? "is not a whole number" : "is not a number");
    }
    long long lo = 0, hi = 0;
    int bytes = 0;
    switch (field) {
        case Field::U8: lo = 0; hi = 0xFF; bytes = 1; break;
        case Field::U16: lo = 0; hi = 0xFFFF; bytes = 2; break;
        case Field::U32: lo = 0; hi = 0xFFFFFFFFLL; bytes = 4; break;
        case Field::I16: lo = -32768; hi = 32767; bytes = 2; break;
        case Field::F32: break;
    }
    if (*n < lo || *n > hi) return fail("is out of range");
    appendBigEndian(out, static_cast<uint64_t>(*n) & ((1ULL << (8 * bytes)) - 1), bytes);
    return true;
}

bool appendParts(QByteArray& out, Field field, int parts, const std::string& text,
                 std::string* error) {
    std::vector<std::string> values = splitCommas(text);
    if (static_cast<int>(values.size()) != parts) {
        if (error)
            *error = "value \"" + text + "\" has " + std::to_string(values.size()) +
                     " parts, expected " + std::to_string(parts);
        return false;
    }
    for (const std::string& v : values)
        if (!appendField(out, field, v, error)) return false;
    return true;
}

}  // namespace

bool DownlinkEncoder::validUri(const std::string& uri) {
    if (uri.size() != 2 && uri.size() != 3) return false;
    for (unsigned char c : uri)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

std::optional<QByteArray> DownlinkEncoder::encode(const std::string& uri, const std::string& packCode,
                                                  const std::string& valueText, std::string* error) {
    if (!validUri(uri)) {
        if (error) *error = "uri \"" + uri + "\" does not fit the uri field";
        return std::nullopt;
    }
    QByteArray out(uri.data(), static_cast<int>(uri.size()));
    while (out.size() < 4) out.append('\0');

    bool ok = true;
    if (packCode == "B") ok = appendField(out, Field::U8, valueText, error);
    else if (packCode == "H") ok = appendField(out, Field::U16, valueText, error);
    else if (packCode == "I") ok = appendField(out, Field::U32, valueText, error);
    else if (packCode == "f") ok = appendField(out, Field::F32, valueText, error);
    else if (const std::optional<Layout> l = uriLayout(uri)) {
        if (l->text)
            out.append(valueText.data(), static_cast<int>(valueText.size()));
        else
            ok = appendParts(out, l->field, l->count, valueText, error);
    }
    if (!ok) return std::nullopt;
    return out;
}

QByteArray DownlinkEncoder::restartDeliveredFrame(uint32_t deviceNumber) {
    QByteArray frame;
    frame.append(static_cast<char>(0x40));
    frame.append(static_cast<char>(0x01));
    frame.append(static_cast<char>(0x11));
    frame.append(static_cast<char>(0x11));
    frame.append(static_cast<char>(0xB2));
    frame.append("00", 2);
    frame.append(static_cast<char>(0xFF));
    appendBigEndian(frame, deviceNumber, 4);
    return frame;
}

}  // namespace ostrel
