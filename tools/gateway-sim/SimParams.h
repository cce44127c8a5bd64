#pragma once
// The instrument side of parameter values: how each uri is laid out in a
// parameter report, how a downlink value is read, and the values' texts.
// Threading: pure functions over a constant table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::sim {

enum class FieldKind { U8, U16, U32, I16, Single, Text, Text27 };

struct ParamLayout {
    const char* uri;
    FieldKind kind;
    int count;
};

// A parameter value: numbers (one or several) or a text.
struct ParamValue {
    std::vector<double> numbers;
    std::string text;
    bool isText = false;

    static ParamValue number(double v) { return {{v}, {}, false}; }
    static ParamValue list(std::vector<double> v) { return {std::move(v), {}, false}; }
    static ParamValue ofText(std::string t) { return {{}, std::move(t), true}; }
    // "a,b,c" or a single number becomes numbers; anything else a text.
    static ParamValue parse(const std::string& text);
    std::string toText() const;
};

const ParamLayout* layoutOf(const std::string& uri);

// The value bytes of a report (after the device number); none when the value
// does not fit the layout (wrong count, out of range).
std::optional<std::string> encodeReport(const ParamLayout& layout, const ParamValue& value,
                                        std::string& error);

// Reads the value bytes of a downlink for `uri`. Single values may come in the
// width of their pack code, which need not be the report width.
std::optional<ParamValue> decodeDownlink(const std::string& uri, const std::string& bytes,
                                         std::string& error);

}  // namespace ostrel::sim
