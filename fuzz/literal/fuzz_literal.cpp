// Literal-data reader under libFuzzer: any input either parses or fails with a
// message; whatever parses, written back out canonically, parses to the same value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/LiteralReader.h"

using ostrel::LiteralReader;
using ostrel::LiteralValue;

namespace {

void writeText(const std::string& s, std::string* out) {
    static const char* hex = "0123456789abcdef";
    *out += '\'';
    for (unsigned char c : s) {
        if (c == '\'' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            *out += "\\x";
            *out += hex[c >> 4];
            *out += hex[c & 15];
        } else {
            *out += static_cast<char>(c);
        }
    }
    *out += '\'';
}

void write(const LiteralValue& v, std::string* out) {
    switch (v.kind()) {
        case LiteralValue::Kind::None:
            *out += "None";
            break;
        case LiteralValue::Kind::Bool:
            *out += v.asBool() ? "True" : "False";
            break;
        case LiteralValue::Kind::Int:
            *out += std::to_string(v.asInt());
            break;
        case LiteralValue::Kind::Real: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17e", v.asReal());
            *out += buf;
            break;
        }
        case LiteralValue::Kind::Text:
            writeText(v.asText(), out);
            break;
        case LiteralValue::Kind::List: {
            *out += '[';
            for (size_t i = 0; i < v.items().size(); ++i) {
                if (i) *out += ", ";
                write(v.items()[i], out);
            }
            *out += ']';
            break;
        }
        case LiteralValue::Kind::Dict: {
            *out += '{';
            for (size_t i = 0; i < v.members().size(); ++i) {
                if (i) *out += ", ";
                writeText(v.members()[i].first, out);
                *out += ": ";
                write(v.members()[i].second, out);
            }
            *out += '}';
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<LiteralValue> v = LiteralReader::parse(text, &error);
    if (!v) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    std::string again;
    write(*v, &again);
    if (again.size() > LiteralReader::maxInputSize) return 0;
    std::string error2;
    std::optional<LiteralValue> w = LiteralReader::parse(again, &error2);
    if (!w || *w != *v) {
        std::fprintf(stderr, "round trip failed: %s\n%s\n", error2.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}
