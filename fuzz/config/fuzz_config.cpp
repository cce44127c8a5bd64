// Configuration-file reader under libFuzzer. The input is INI text, optionally
// followed by a NUL byte and texts (separated by 0x01) that the program then
// sets and writes back. Whatever loads must load again after a write-back with
// the same values, and every value set must read back as it was set; a refusal
// always says why.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "core/Value.h"

using ostrel::Config;
using ostrel::Value;

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Section and key names as a reader of the file sees them, collected from the
// written text; every name found must be known to both objects alike.
Names namesIn(const std::string& text, std::vector<std::string>* sections) {
    Names names;
    std::string section;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string t = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos) continue;
            section = trim(t.substr(1, close - 1));
            sections->push_back(section);
            continue;
        }
        size_t eq = t.find('=');
        if (eq != std::string::npos) names.emplace_back(section, trim(t.substr(0, eq)));
    }
    return names;
}

// The writer turns line breaks inside a value into blanks.
Value flattened(const Value& v) {
    if (v.isText()) {
        std::string t = v.asText();
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        return Value(t);
    }
    if (v.isList()) {
        ostrel::List items;
        for (const Value& item : v.asList()) items.push_back(flattened(item));
        return Value(items);
    }
    return v;
}

// Control bytes shown as \xNN so a report shows what the file held.
std::string shown(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

[[noreturn]] void fail(const std::string& what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", shown(what).c_str(),
                 shown(a).c_str(), shown(b).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    std::vector<std::string> toSet;
    if (nul != std::string::npos) {
        std::string rest = input.substr(nul + 1);
        size_t pos = 0;
        while (pos <= rest.size() && toSet.size() < 8) {
            size_t end = rest.find('\x01', pos);
            if (end == std::string::npos) end = rest.size();
            toSet.push_back(rest.substr(pos, end - pos));
            pos = end + 1;
        }
    }

    Config first;
    std::string error;
    if (!first.parse(text, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string written = first.serialize();
    Config second;
    if (!second.parse(written, &error)) fail("written file does not load: " + error, text, written);
    if (second.serialize() != written)
        fail("second write-back differs", written, second.serialize());

    std::vector<std::string> sections;
    const Names names = namesIn(written, &sections);
    for (const auto& [section, key] : names) {
        std::optional<Value> a = first.value(section, key);
        std::optional<Value> b = second.value(section, key);
        if (a.has_value() != b.has_value() || (a && flattened(*a) != *b))
            fail("value changed by write-back: [" + section + "] " + key, text, written);
    }

    if (sections.empty()) return 0;
    const std::string& section = sections.front();
    for (size_t i = 0; i < toSet.size(); ++i) {
        const std::string key = "fuzz_" + std::to_string(i);
        // Alternate between a text and the program's list form of the same pieces.
        Value v(toSet[i]);
        if (i % 2 == 1) {
            ostrel::List items;
            size_t pos = 0;
            while (pos <= toSet[i].size() && items.size() < 4) {
                size_t end = toSet[i].find('\x02', pos);
                if (end == std::string::npos) end = toSet[i].size();
                items.emplace_back(toSet[i].substr(pos, end - pos));
                pos = end + 1;
            }
            v = Value(items);
        }
        if (!second.set(section, key, v)) {
            // Only a text holding both quote characters can be beyond the file's quoting.
            if (toSet[i].find('"') == std::string::npos || toSet[i].find('\'') == std::string::npos)
                fail("set refused on an existing section", section, toSet[i]);
            continue;
        }
        const std::string again = second.serialize();
        Config third;
        if (!third.parse(again, &error))
            fail("file does not load after a value was set: " + error, toSet[i], again);
        std::optional<Value> back = third.value(section, key);
        if (!back || *back != flattened(v))
            fail("set value does not read back as " + Config::formatValue(flattened(v)) +
                     ", but as " + (back ? Config::formatValue(*back) : std::string("nothing")),
                 toSet[i], again);
    }
    return 0;
}
