#include "core/Config.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "core/ValueText.h"

namespace ostrel {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trimmed, and without byte-order marks in front: the reader takes them off the
// start of the file, so a name written there must not begin with one either.
std::string trimName(const std::string& s) {
    std::string t = trim(s);
    while (t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) t = trim(t.substr(3));
    return t;
}

// Parses the text after "key =": one text, or a list when an unquoted comma
// separates items. Fills the inline comment when one follows.
bool parseValue(const std::string& s, Value& out, std::string& comment, std::string* error) {
    size_t i = 0, n = s.size();
    auto skipBlanks = [&] {
        while (i < n && isBlank(s[i])) ++i;
    };
    List items;
    bool isList = false;
    skipBlanks();
    if (i >= n) {
        out = Value(std::string());
        return true;
    }
    if (s[i] == '#') {
        comment = s.substr(i);
        out = Value(std::string());
        return true;
    }
    if (s[i] == ',') {
        // A lone comma is the empty list, the form an empty list is written in.
        size_t k = i + 1;
        while (k < n && isBlank(s[k])) ++k;
        if (k >= n || s[k] == '#') {
            if (k < n) comment = s.substr(k);
            out = Value(List{});
            return true;
        }
    }
    while (true) {
        skipBlanks();
        if (i >= n || s[i] == '#') {
            // Nothing after a comma: "a," is a list of one.
            if (i < n) comment = s.substr(i);
            break;
        }
        std::string item;
        if (s[i] == '"' || s[i] == '\'') {
            char q = s[i++];
            // The closing quote is the first one followed by the end, a comma or
            // a comment, so a text holding the other quote character reads back.
            size_t j = i;
            size_t close = std::string::npos;
            while (j < n) {
                if (s[j] == q) {
                    size_t k = j + 1;
                    while (k < n && isBlank(s[k])) ++k;
                    if (k >= n || s[k] == ',' || s[k] == '#') {
                        close = j;
                        break;
                    }
                }
                ++j;
            }
            if (close == std::string::npos) {
                if (error) *error = "unbalanced quotes in value: " + s;
                return false;
            }
            item = s.substr(i, close - i);
            i = close + 1;
        } else {
            size_t j = i;
            while (j < n && s[j] != ',' && s[j] != '#') ++j;
            item = trim(s.substr(i, j - i));
            i = j;
        }
        items.emplace_back(item);
        skipBlanks();
        if (i < n && s[i] == ',') {
            isList = true;
            ++i;
            continue;
        }
        if (i < n && s[i] == '#') comment = s.substr(i);
        break;
    }
    if (isList)
        out = Value(std::move(items));
    else
        out = items.empty() ? Value(std::string()) : items.front();
    return true;
}

// True when a `q` inside `text` would end the quoted text early.
bool closesEarly(const std::string& text, char q) {
    for (size_t j = 0; j < text.size(); ++j) {
        if (text[j] != q) continue;
        size_t k = j + 1;
        while (k < text.size() && isBlank(text[k])) ++k;
        if (k < text.size() && (text[k] == ',' || text[k] == '#')) return true;
    }
    return false;
}

Value withoutLineBreaks(const Value& v) {
    if (v.isText()) {
        std::string t = v.asText();
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        return Value(std::move(t));
    }
    if (v.isList()) {
        List items;
        for (const Value& item : v.asList()) items.push_back(withoutLineBreaks(item));
        return Value(std::move(items));
    }
    return v;
}

// The value as the file reads it back: numbers become their texts.
Value asRead(const Value& v) {
    if (v.isNumber()) return Value(v.toText());
    if (v.isList()) {
        List items;
        for (const Value& item : v.asList()) items.push_back(asRead(item));
        return Value(std::move(items));
    }
    return v;
}

// The file a path names once every symbolic link on its last component is
// followed (the last link may name a file not written yet); links in the
// folders above need no resolving, the rename goes through them.
std::optional<std::string> resolveLinks(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    fs::path current(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current.string();
        fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            *error = ec.message();
            return std::nullopt;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    *error = "too many levels of symbolic links";
    return std::nullopt;
}

}  // namespace

bool Config::readsBack(const Value& value) {
    const Value written = withoutLineBreaks(value);
    std::string line = formatValue(written), comment, error;
    Value back;
    return parseValue(line, back, comment, &error) && comment.empty() && back == asRead(written);
}

namespace {
std::atomic<Config::FileWriter> g_fileWriter{nullptr};
}  // namespace

std::recursive_mutex& Config::lock() {
    static std::recursive_mutex m;
    return m;
}

bool Config::load(const std::string& path, std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    path_ = path;
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) {
        if (!ec || ec == std::errc::no_such_file_or_directory) {
            lines_.clear();
            return true;
        }
        return fail("cannot read: " + ec.message());
    }
    // A device (a link to /dev/zero), a FIFO or an oversized file would be read
    // into memory without end or hold the start-up; none is a configuration.
    if (!fs::is_regular_file(st)) return fail("not a regular file; not read");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(maxFileBytes))
        return fail("larger than 1 MiB (" + std::to_string(size) + " bytes); not read");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read: " + std::generic_category().message(errno));
    // It may grow while it is read: one byte beyond the limit tells.
    std::string text(static_cast<size_t>(maxFileBytes) + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (in.bad()) return fail("cannot read: " + std::generic_category().message(errno));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(maxFileBytes)) return fail("larger than 1 MiB; not read");
    return parse(text, error);
}

bool Config::parse(const std::string& textIn, std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    std::string text = textIn;
    // Every leading byte-order mark goes: a second one left in front of the first
    // line would be taken off by the next read of the written file instead.
    while (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<Line> lines;
    std::string section;
    // Sections and "section\nkey" seen so far: one look-up per line.
    std::unordered_set<std::string> sections, keys;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "config line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // All of a line's trailing CRs go, so a write-back reads back the same.
        while (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line line;
        line.raw = raw;
        std::string t = trimName(raw);
        if (t.empty() || t[0] == '#' || t[0] == ';') {
            lines.push_back(std::move(line));
            continue;
        }
        if (t[0] == '[') {
            size_t close = t.find(']');
            if (close == std::string::npos) return fail("section header without ']'");
            section = trim(t.substr(1, close - 1));
            if (!sections.insert(section).second)
                return fail("duplicate section [" + section + "]");
            line.kind = Line::Kind::Section;
            line.section = section;
            lines.push_back(std::move(line));
            continue;
        }
        size_t eq = raw.find('=');
        if (eq == std::string::npos) return fail("expected 'key = value'");
        line.kind = Line::Kind::Key;
        line.section = section;
        line.indent = raw.substr(0, raw.find_first_not_of(" \t"));
        line.key = trimName(raw.substr(0, eq));
        if (line.key.empty()) return fail("empty key");
        if (!keys.insert(section + '\n' + line.key).second)
            return fail("duplicate key '" + line.key + "' in [" + section + "]");
        std::string why;
        if (!parseValue(raw.substr(eq + 1), line.value, line.comment, &why)) return fail(why);
        lines.push_back(std::move(line));
    }
    lines_ = std::move(lines);
    return true;
}

std::string Config::quoteText(const std::string& text) {
    if (text.empty()) return "\"\"";
    bool needs = text.find(',') != std::string::npos || text.find('#') != std::string::npos ||
                 isBlank(text.front()) || isBlank(text.back()) || text.front() == '"' ||
                 text.front() == '\'' || text.back() == '"' || text.back() == '\'';
    if (!needs) return text;
    bool hasDouble = text.find('"') != std::string::npos;
    bool hasSingle = text.find('\'') != std::string::npos;
    char q = (hasDouble && !hasSingle) ? '\'' : '"';
    // The reader ends a quoted text at a quote followed by a comma, a comment or
    // the end; take the other quote character when this one occurs that way inside.
    const char other = q == '"' ? '\'' : '"';
    if (closesEarly(text, q) && !closesEarly(text, other)) q = other;
    return std::string(1, q) + text + std::string(1, q);
}

std::string Config::formatValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Text:
            return quoteText(value.asText());
        case Value::Type::Int:
        case Value::Type::Real:
            return value.toText();
        case Value::Type::List: {
            const List& items = value.asList();
            if (items.empty()) return ",";
            std::string out;
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out += ", ";
                out += items[i].isText() ? quoteText(items[i].asText()) : items[i].toText();
            }
            if (items.size() == 1) out += ",";
            return out;
        }
        case Value::Type::Null:
            return "\"\"";
    }
    return "\"\"";
}

std::string Config::serialize() const {
    std::lock_guard<std::recursive_mutex> guard(lock());
    std::string out;
    for (const auto& l : lines_) {
        if (l.kind == Line::Kind::Key) {
            // Newlines would break the line structure: they become blanks before
            // quoting, so a blank they leave at an end is quoted and kept.
            out += l.indent + l.key + " = " + formatValue(withoutLineBreaks(l.value));
            if (!l.comment.empty()) out += " " + l.comment;
        } else {
            out += l.raw;
        }
        out += '\n';
    }
    return out;
}

std::string Config::path() const {
    std::lock_guard<std::recursive_mutex> guard(lock());
    return path_;
}

void Config::setPath(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    path_ = path;
}

bool Config::hasSection(const std::string& section) const {
    std::lock_guard<std::recursive_mutex> guard(lock());
    for (const auto& l : lines_)
        if (l.kind == Line::Kind::Section && l.section == section) return true;
    return false;
}

bool Config::hasKey(const std::string& section, const std::string& key) const {
    std::lock_guard<std::recursive_mutex> guard(lock());
    return findKey(section, key) != nullptr;
}

Config::Line* Config::findKey(const std::string& section, const std::string& key) {
    for (auto& l : lines_)
        if (l.kind == Line::Kind::Key && l.section == section && l.key == key) return &l;
    return nullptr;
}

const Config::Line* Config::findKey(const std::string& section, const std::string& key) const {
    for (const auto& l : lines_)
        if (l.kind == Line::Kind::Key && l.section == section && l.key == key) return &l;
    return nullptr;
}

std::optional<Value> Config::value(const std::string& section, const std::string& key) const {
    std::lock_guard<std::recursive_mutex> guard(lock());
    const Line* l = findKey(section, key);
    if (!l) return std::nullopt;
    return l->value;
}

std::optional<std::string> Config::text(const std::string& section, const std::string& key) const {
    auto v = value(section, key);
    if (!v) return std::nullopt;
    return v->toText();
}

std::optional<long long> Config::integer(const std::string& section, const std::string& key) const {
    auto v = value(section, key);
    if (!v) return std::nullopt;
    if (v->isInt()) return v->asInt();
    if (!v->isText()) return std::nullopt;
    return parseInt(v->asText());
}

std::optional<std::vector<std::string>> Config::list(const std::string& section,
                                                     const std::string& key) const {
    auto v = value(section, key);
    if (!v) return std::nullopt;
    std::vector<std::string> out;
    if (v->isList()) {
        for (const auto& item : v->asList()) out.push_back(item.toText());
    } else {
        std::string t = v->toText();
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

bool Config::set(const std::string& section, const std::string& key, const Value& value) {
    if (value.isNull() || !readsBack(value)) return false;
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (Line* l = findKey(section, key)) {
        l->value = value;
        return true;
    }
    // Append after the section's last line that is not trailing blank/comment.
    size_t insertAt = lines_.size();
    bool found = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Kind::Section) {
            if (found) break;
            if (l.section == section) {
                found = true;
                insertAt = i + 1;
            }
        } else if (found && l.kind == Line::Kind::Key) {
            insertAt = i + 1;
        }
    }
    if (!found) return false;
    Line line;
    line.kind = Line::Kind::Key;
    line.section = section;
    line.key = key;
    line.value = value;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    return true;
}

bool Config::save(std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (path_.empty()) return fail("configuration has no file");
    // An installation may keep its file elsewhere behind a symbolic link: the
    // target is what gets replaced, its temporary file in its own folder.
    std::string linkError;
    const std::optional<std::string> target = resolveLinks(path_, &linkError);
    if (!target) return fail("cannot write " + path_ + ": " + linkError);
    const FileWriter writer = g_fileWriter.load();
    if (!writer) return fail("cannot write " + *target + ": no file writer installed");
    return writer(*target, serialize(), error);
}

void Config::setFileWriter(FileWriter writer) { g_fileWriter.store(writer); }

bool Config::setAndSave(const std::string& section, const std::string& key, const Value& value,
                        std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(lock());
    if (!set(section, key, value)) {
        if (error) {
            if (!hasSection(section))
                *error = "no section [" + section + "] for key " + key;
            else
                *error = "the value for key " + key + " in [" + section +
                         "] cannot be written so that it reads back";
        }
        return false;
    }
    return save(error);
}

}  // namespace ostrel
