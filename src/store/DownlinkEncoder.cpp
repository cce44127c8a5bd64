#include "store/DownlinkEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ValueText.h"
#include "core/settings.h"

namespace ostrel {

namespace {

enum class Field { U8, U16, U32, I16, F32 };

const char* fieldName(Field f) {
    switch (f) {
        case Field::U8:
            return "unsigned 8-bit";
        case Field::U16:
            return "unsigned 16-bit";
        case Field::U32:
            return "unsigned 32-bit";
        case Field::I16:
            return "signed 16-bit";
        case Field::F32:
            return "float";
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
    while (i < code.size() && code[i] >= '0' && code[i] <= '9' && n < 1000)
        n = n * 10 + (code[i++] - '0');
    if (i + 1 != code.size()) return std::nullopt;
    Layout l;
    switch (code[i]) {
        case 'B':
            l.field = Field::U8;
            break;
        case 'H':
            l.field = Field::U16;
            break;
        case 'I':
            l.field = Field::U32;
            break;
        case 'h':
            l.field = Field::I16;
            break;
        case 'f':
            l.field = Field::F32;
            break;
        case 's':
            l.text = true;
            l.maxBytes = n;
            return l;
        default:
            return std::nullopt;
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

bool isSingleCode(const std::string& code) {
    return code == "B" || code == "H" || code == "I" || code == "f";
}

// What a value packs as: the definition's single-value code first, then the
// uri's layout; none when only the uri field goes out. A text has at most its
// own bound and never more than the downlink leaves after the uri field.
std::optional<Layout> effectiveLayout(const std::string& uri, const std::string& packCode) {
    std::optional<Layout> l = isSingleCode(packCode) ? layoutOf(packCode) : uriLayout(uri);
    if (l && l->text) {
        const int room = DownlinkEncoder::maxBytes - 4;
        l->maxBytes = l->maxBytes > 0 ? std::min(l->maxBytes, room) : room;
    }
    return l;
}

std::pair<long long, long long> rangeOf(Field f) {
    switch (f) {
        case Field::U8:
            return {0, 0xFF};
        case Field::U16:
            return {0, 0xFFFF};
        case Field::U32:
            return {0, 0xFFFFFFFFLL};
        case Field::I16:
            return {-32768, 32767};
        case Field::F32:
            break;
    }
    return {0, 0};
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(trimText(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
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
        const float f = std::fabs(*d) > maxSingle ? static_cast<float>(std::copysign(maxSingle, *d))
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
    const auto [lo, hi] = rangeOf(field);
    const int bytes = field == Field::U8 ? 1 : field == Field::U32 ? 4 : 2;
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

std::optional<QByteArray> DownlinkEncoder::encode(const std::string& uri,
                                                  const std::string& packCode,
                                                  const std::string& valueText,
                                                  std::string* error) {
    if (!validUri(uri)) {
        if (error) *error = "uri \"" + uri + "\" does not fit the uri field";
        return std::nullopt;
    }
    QByteArray out(uri.data(), static_cast<int>(uri.size()));
    while (out.size() < 4) out.append('\0');

    bool ok = true;
    const std::optional<Layout> l = effectiveLayout(uri, packCode);
    if (!l) {
        // Only the uri field goes out.
    } else if (l->text) {
        if (static_cast<int>(valueText.size()) > l->maxBytes) {
            if (error)
                *error = "text of " + std::to_string(valueText.size()) +
                         " bytes is longer than the " + std::to_string(l->maxBytes) +
                         " bytes its downlink carries";
            return std::nullopt;
        }
        out.append(valueText.data(), static_cast<int>(valueText.size()));
    } else if (isSingleCode(packCode)) {
        ok = appendField(out, l->field, valueText, error);
    } else {
        ok = appendParts(out, l->field, l->count, valueText, error);
    }
    if (!ok) return std::nullopt;
    if (out.size() > maxBytes) {
        if (error)
            *error = "downlink of " + std::to_string(out.size()) + " bytes is longer than " +
                     std::to_string(maxBytes);
        return std::nullopt;
    }
    return out;
}

bool DownlinkEncoder::check(const std::string& uri, const std::string& packCode,
                            const std::string& valueText, std::string* error) {
    const std::string value = trimText(valueText);
    // Even a value that never goes out (a uri without a layout) is bounded; a
    // text is measured against its own field below. The bound comes first so
    // that a long value is never quoted whole in the reason.
    const std::optional<Layout> l = effectiveLayout(uri, packCode);
    if (!(l && l->text) && static_cast<int>(value.size()) > maxBytes - 4) {
        if (error)
            *error = "value of " + std::to_string(value.size()) + " bytes is longer than the " +
                     std::to_string(maxBytes - 4) + " bytes any downlink carries";
        return false;
    }
    return encode(uri, packCode, value, error).has_value();
}

DownlinkEncoder::Form DownlinkEncoder::form(const std::string& uri, const std::string& packCode) {
    Form f;
    const std::optional<Layout> l = effectiveLayout(uri, packCode);
    if (!l) {
        f.maxBytes = maxBytes - 4;
        return f;
    }
    f.count = l->count;
    if (l->text) {
        f.kind = Form::Kind::Text;
        f.maxBytes = l->maxBytes;
    } else if (l->field == Field::F32) {
        f.kind = Form::Kind::Real;
    } else {
        f.kind = Form::Kind::Whole;
        std::tie(f.low, f.high) = rangeOf(l->field);
    }
    const settings::ParamInfo* info = settings::uriTocolnameDict(uri);
    f.limits = !isSingleCode(packCode) && info && info->val == settings::ValueForm::Limits;
    return f;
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
