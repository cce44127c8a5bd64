#include "export/OptionsText.h"

#include <algorithm>
#include <cctype>

#include "core/LiteralReader.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string OptionsText::quoteBareKeys(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 16);
    std::vector<char> open;  // '{' or '[' of the enclosing brackets
    bool expectKey = false;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            // Copy a quoted text verbatim, escapes included.
            size_t j = i + 1;
            while (j < s.size() && s[j] != c) j += (s[j] == '\\' && j + 1 < s.size()) ? 2 : 1;
            j = std::min(j + 1, s.size());
            out.append(s, i, j - i);
            i = j;
            expectKey = false;
            continue;
        }
        if (expectKey && isBlank(c)) {
            out += c;
            ++i;
            continue;
        }
        if (expectKey &&
            (isDigit(c) || ((c == '-' || c == '+') && i + 1 < s.size() && isDigit(s[i + 1])))) {
            size_t j = i + 1;
            while (j < s.size() && isDigit(s[j])) ++j;
            size_t k = j;
            while (k < s.size() && isBlank(s[k])) ++k;
            if (k < s.size() && s[k] == ':') {
                out += '"';
                out.append(s, i, j - i);
                out += '"';
                i = j;
                expectKey = false;
                continue;
            }
        }
        expectKey = false;
        if (c == '{' || c == '[') {
            open.push_back(c);
            expectKey = (c == '{');
        } else if (c == '}' || c == ']') {
            if (!open.empty()) open.pop_back();
        } else if (c == ',') {
            expectKey = !open.empty() && open.back() == '{';
        }
        out += c;
        ++i;
    }
    return out;
}

std::optional<OptionsText::Options> OptionsText::parse(const QString& text, std::string* error) {
    auto failed = [error](std::string why) -> std::optional<Options> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::string why;
    const std::optional<LiteralValue> value =
        LiteralReader::parse(quoteBareKeys(text.toStdString()), &why);
    if (!value) return failed("options text not readable: " + why);
    if (!value->isDict())
        return failed(std::string("options text is a ") + LiteralValue::kindName(value->kind()) +
                      ", not a mapping");
    Options options;
    for (const auto& [name, label] : value->members()) {
        const std::optional<long long> key = parseInt(name);
        if (!key) return failed("option key \"" + name + "\" is not a whole number");
        QString shown;
        switch (label.kind()) {
            case LiteralValue::Kind::Text:
                shown = QString::fromStdString(label.asText());
                break;
            case LiteralValue::Kind::Int:
                shown = QString::number(label.asInt());
                break;
            case LiteralValue::Kind::Real:
                shown = QString::fromStdString(formatDouble(label.asReal()));
                break;
            default:
                return failed("option " + name + " has a " + LiteralValue::kindName(label.kind()) +
                              " label");
        }
        options.emplace_back(*key, shown);
    }
    std::stable_sort(options.begin(), options.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return options;
}

}  // namespace ostrel
