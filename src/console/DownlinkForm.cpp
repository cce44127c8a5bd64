#include "console/DownlinkForm.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "core/ValueText.h"

namespace ostrel {

namespace {

enum class Field { Whole, Real };

struct Layout {
    int parts;  // 0: any text
    Field field;
    long long min;
    long long max;
};

std::optional<Layout> layoutOf(const std::string& uri, const std::string& packCode) {
    if (packCode == "B") return Layout{1, Field::Whole, 0, 0xFF};
    if (packCode == "H") return Layout{1, Field::Whole, 0, 0xFFFF};
    if (packCode == "I") return Layout{1, Field::Whole, 0, 0xFFFFFFFFLL};
    if (packCode == "f") return Layout{1, Field::Real, 0, 0};
    if (uri == "c1") return Layout{3, Field::Real, 0, 0};
    if (uri == "d3") return Layout{5, Field::Real, 0, 0};
    if (uri == "i0" || uri == "i1" || uri == "k1") return Layout{0, Field::Real, 0, 0};
    if (uri == "l6") return Layout{2, Field::Whole, 0, 0xFF};
    if (uri == "p2" || uri == "p10") return Layout{3, Field::Whole, 0, 0xFFFF};
    if (uri == "p4" || uri == "p13") return Layout{2, Field::Real, 0, 0};
    if (uri == "t2") return Layout{4, Field::Whole, 0, 0xFFFF};
    if (uri == "t4") return Layout{2, Field::Whole, -32768, 32767};
    return std::nullopt;  // the downlink is the uri field alone
}

std::vector<std::string> splitParts(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

std::string trimmedText(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool DownlinkForm::check(const std::string& uri, const std::string& packCode, const std::string& val,
                         std::string* error) {
    auto refuse = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (uri.size() != 2 && uri.size() != 3)
        return refuse("uri \"" + uri + "\" is not 2 or 3 characters long");
    const std::optional<Layout> layout = layoutOf(uri, packCode);
    if (!layout || layout->parts == 0) return true;

    const std::vector<std::string> parts = splitParts(trimmedText(val));
    if (static_cast<int>(parts.size()) != layout->parts)
        return refuse("\"" + val + "\" has " + std::to_string(parts.size()) + " part(s), " + uri +
                      " takes " + std::to_string(layout->parts));
    for (const std::string& part : parts) {
        if (layout->field == Field::Whole) {
            const std::optional<long long> v = parseInt(part);
            if (!v) return refuse("\"" + part + "\" is not a whole number");
            if (*v < layout->min || *v > layout->max)
                return refuse("\"" + part + "\" is outside " + std::to_string(layout->min) + ".." +
                              std::to_string(layout->max));
        } else {
            const std::optional<double> v = parseDouble(part);
            if (!v || !std::isfinite(*v)) return refuse("\"" + part + "\" is not a number");
            if (std::fabs(*v) > FLT_MAX) return refuse("\"" + part + "\" does not fit a single");
        }
    }
    return true;
}

}  // namespace ostrel
