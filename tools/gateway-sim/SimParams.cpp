#include "SimParams.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace ostrel::sim {

namespace {
using K = FieldKind;
const ParamLayout kLayouts[] = {
    {"a0", K::U8, 1},      {"a1", K::U8, 1},     {"c1", K::Single, 3},  {"c2", K::Single, 1},
    {"d2", K::Single, 1},  {"d3", K::Single, 5}, {"i0", K::U8, 1},      {"i1", K::Text, 1},
    {"k0", K::U16, 1},     {"k1", K::Text27, 1}, {"l2", K::U8, 1},      {"l3", K::U8, 1},
    {"l5", K::U8, 1},      {"l6", K::U8, 2},     {"l7", K::U8, 1},      {"l8", K::U8, 1},
    {"m0", K::U8, 1},      {"m1", K::Single, 1}, {"m2", K::Single, 1},  {"p2", K::U16, 3},
    {"p3", K::Single, 1},  {"p4", K::Single, 2}, {"p5", K::U8, 1},      {"p6", K::Single, 1},
    {"p8", K::U8, 1},      {"p10", K::U16, 3},   {"p11", K::Single, 1}, {"p12", K::Single, 1},
    {"p13", K::Single, 2}, {"s0", K::U16, 1},    {"s1", K::U8, 1},      {"s4", K::Text, 1},
    {"s5", K::U16, 1},     {"s6", K::U16, 1},    {"s8", K::U32, 1},     {"s9", K::U8, 1},
    {"t1", K::U8, 1},      {"t2", K::U16, 4},    {"t4", K::I16, 2},     {"v0", K::U8, 1},
    {"v1", K::U32, 1},     {"v2", K::U32, 1},    {"w0", K::Text, 1},    {"w1", K::Text, 1},
    {"w2", K::Text, 1},    {"w4", K::U8, 1},     {"w7", K::U8, 1},      {"w8", K::U8, 1},
    {"g1", K::U8, 1},      {"g4", K::U8, 1},
};

int width(K k) {
    switch (k) {
        case K::U8:
            return 1;
        case K::U16:
        case K::I16:
            return 2;
        case K::U32:
        case K::Single:
            return 4;
        default:
            return 0;
    }
}

void putBe(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t getBe(const std::string& in, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
    return v;
}

std::string numberText(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}
}  // namespace

ParamValue ParamValue::parse(const std::string& text) {
    std::vector<double> nums;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const double d = std::strtod(item.c_str(), &end);
        if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(d))
            return ofText(text);
        nums.push_back(d);
    }
    if (nums.empty()) return ofText(text);
    return list(std::move(nums));
}

std::string ParamValue::toText() const {
    if (isText) return text;
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ",";
        out += numberText(numbers[i]);
    }
    return out;
}

const ParamLayout* layoutOf(const std::string& uri) {
    for (const ParamLayout& l : kLayouts)
        if (uri == l.uri) return &l;
    return nullptr;
}

std::optional<std::string> encodeReport(const ParamLayout& layout, const ParamValue& value,
                                        std::string& error) {
    if (layout.kind == K::Text || layout.kind == K::Text27) {
        std::string t = value.toText();
        if (layout.kind == K::Text27) {
            t.resize(27, '\0');
        }
        return t;
    }
    if (value.isText || static_cast<int>(value.numbers.size()) != layout.count) {
        error = std::string(layout.uri) + " needs " + std::to_string(layout.count) +
                " number(s), got \"" + value.toText() + "\"";
        return std::nullopt;
    }
    std::string out;
    for (double v : value.numbers) {
        switch (layout.kind) {
            case K::Single: {
                const float f = static_cast<float>(v);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                putBe(out, bits, 4);
                break;
            }
            case K::I16: {
                const long long n = std::llround(v);
                if (n < -32768 || n > 32767) {
                    error = std::string(layout.uri) + " value " + numberText(v) + " out of range";
                    return std::nullopt;
                }
                putBe(out, static_cast<uint16_t>(static_cast<int16_t>(n)), 2);
                break;
            }
            default: {
                const long long n = std::llround(v);
                const int w = width(layout.kind);
                const long long max = w == 4 ? 0xFFFFFFFFLL : (1LL << (8 * w)) - 1;
                if (n < 0 || n > max) {
                    error = std::string(layout.uri) + " value " + numberText(v) + " out of range";
                    return std::nullopt;
                }
                putBe(out, static_cast<uint64_t>(n), w);
            }
        }
    }
    return out;
}

std::optional<ParamValue> decodeDownlink(const std::string& uri, const std::string& bytes,
                                         std::string& error) {
    // The userips setting travels as text; the instrument answers with a result.
    if (uri == "i0") return ParamValue::ofText(bytes);
    const ParamLayout* layout = layoutOf(uri);
    if (!layout) {
        error = "no layout for uri " + uri;
        return std::nullopt;
    }
    if (layout->kind == K::Text || layout->kind == K::Text27) {
        std::string t = bytes;
        while (!t.empty() && t.back() == '\0') t.pop_back();
        return ParamValue::ofText(t);
    }
    const int w = width(layout->kind);
    if (static_cast<int>(bytes.size()) == w * layout->count) {
        std::vector<double> nums;
        for (int i = 0; i < layout->count; ++i) {
            const uint64_t raw = getBe(bytes, static_cast<size_t>(i * w), w);
            if (layout->kind == K::Single) {
                const uint32_t bits = static_cast<uint32_t>(raw);
                float f;
                std::memcpy(&f, &bits, 4);
                nums.push_back(static_cast<double>(f));
            } else if (layout->kind == K::I16) {
                nums.push_back(static_cast<int16_t>(raw));
            } else {
                nums.push_back(static_cast<double>(raw));
            }
        }
        return ParamValue::list(std::move(nums));
    }
    if (layout->count == 1 && (bytes.size() == 1 || bytes.size() == 2 || bytes.size() == 4)) {
        return ParamValue::number(
            static_cast<double>(getBe(bytes, 0, static_cast<int>(bytes.size()))));
    }
    error = "downlink value of " + std::to_string(bytes.size()) + " bytes does not fit uri " + uri;
    return std::nullopt;
}

}  // namespace ostrel::sim
