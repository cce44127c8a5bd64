#include "core/ConfigUpgrade.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "core/Config.h"

namespace ostrel {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool isComment(const std::string& t) { return !t.empty() && (t[0] == '#' || t[0] == ';'); }

// The line structure that Config parses, kept as raw lines.
struct Layout {
    struct Key {
        std::string name;
        std::vector<std::string> block;  // the comment lines right above it, then the key line
        size_t line = 0;                 // index of the key line
    };
    struct Section {
        std::string name;
        size_t header = 0;   // index of the header line (npos for keys before any header)
        size_t lastKey = 0;  // index of the last key line, or the header
        std::vector<Key> keys;
    };
    std::vector<std::string> lines;
    std::vector<Section> sections;

    const Section* find(const std::string& name) const {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
};

Layout layoutOf(const std::string& text) {
    Layout out;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) out.lines.push_back(raw);
    out.sections.push_back({"", std::string::npos, 0, {}});
    std::vector<std::string> comments;
    for (size_t i = 0; i < out.lines.size(); ++i) {
        std::string t = trim(out.lines[i]);
        if (i == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) t = trim(t.substr(3));
        if (t.empty()) {
            comments.clear();
            continue;
        }
        if (isComment(t)) {
            comments.push_back(out.lines[i]);
            continue;
        }
        if (t[0] == '[') {
            out.sections.push_back({trim(t.substr(1, t.find(']') - 1)), i, i, {}});
            comments.clear();
            continue;
        }
        Layout::Key key;
        key.name = trim(t.substr(0, t.find('=')));
        key.block = comments;
        key.block.push_back(out.lines[i]);
        key.line = i;
        out.sections.back().keys.push_back(std::move(key));
        out.sections.back().lastKey = i;
        comments.clear();
    }
    return out;
}

bool hasKey(const Layout::Section& s, const std::string& name) {
    for (const Layout::Key& k : s.keys)
        if (k.name == name) return true;
    return false;
}

}  // namespace

std::string ConfigUpgrade::summary() const {
    if (!ok) return error;
    if (!changed()) return "nothing to add";
    std::string out;
    if (!added.empty()) {
        out = "added ";
        for (size_t i = 0; i < added.size(); ++i) out += (i ? ", " : "") + added[i];
    }
    if (oldVersion != newVersion)
        out +=
            (out.empty() ? "" : "; ") + std::string("version ") + oldVersion + " -> " + newVersion;
    return out;
}

namespace {

// The shipped keys that the installation lacks, with their comment lines.
struct Additions {
    // Blocks to insert after a line index of the installed file (its section's last key).
    std::map<size_t, std::vector<std::string>> insertAfter;
    // Whole sections the installed file lacks, for its end.
    std::vector<std::string> appended;
    std::vector<std::string> names;  // "SECTION/key" in order
};

Additions missingKeys(const Layout& have, const Layout& ship) {
    Additions out;
    for (const Layout::Section& section : ship.sections) {
        if (section.name.empty()) continue;  // Config keeps no keys outside a section
        const Layout::Section* mine = have.find(section.name);
        std::vector<std::string> block;
        for (const Layout::Key& key : section.keys) {
            if (mine && hasKey(*mine, key.name)) continue;
            for (const std::string& l : key.block) block.push_back(l);
            out.names.push_back((section.name.empty() ? "" : section.name + "/") + key.name);
        }
        if (mine) {
            if (!block.empty()) {
                auto& at = out.insertAfter[mine->lastKey];
                at.insert(at.end(), block.begin(), block.end());
            }
        } else {
            out.appended.push_back("");
            out.appended.push_back("[" + section.name + "]");
            out.appended.insert(out.appended.end(), block.begin(), block.end());
        }
    }
    return out;
}

// Puts the shipped [DEFAULT] version line in place of the installed one.
void takeShippedVersion(const Layout& have, const Layout& ship, const std::string& eol,
                        std::vector<std::string>& lines) {
    const Layout::Section* def = have.find("DEFAULT");
    const Layout::Section* shipDef = ship.find("DEFAULT");
    for (const Layout::Key& k : def->keys)
        if (k.name == "version")
            for (const Layout::Key& s : shipDef->keys)
                if (s.name == "version") lines[k.line] = s.block.back() + eol;
}

// The upgraded file: `lines` with the additions, in the installed file's line
// ends, ending without a newline when the installed file did and nothing grew.
std::string assemble(std::vector<std::string> lines, const Additions& additions,
                     const std::string& eol, const std::string& installed, size_t installedLines) {
    for (auto it = additions.insertAfter.rbegin(); it != additions.insertAfter.rend(); ++it) {
        std::vector<std::string> block;
        for (const std::string& l : it->second) block.push_back(trim(l).empty() ? eol : l + eol);
        lines.insert(lines.begin() + static_cast<long>(it->first) + 1, block.begin(), block.end());
    }
    for (const std::string& l : additions.appended) lines.push_back(l + eol);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (!installed.empty() && installed.back() != '\n' && installedLines == lines.size())
        text.pop_back();
    return text;
}

// The first installed key (version aside) that reads differently after the
// upgrade, as "SECTION/key"; empty when every one reads back as it was.
std::string changedKey(const Layout& have, const Config& before, const Config& upgraded) {
    for (const Layout::Section& section : have.sections)
        for (const Layout::Key& key : section.keys) {
            if (section.name == "DEFAULT" && key.name == "version") continue;
            if (upgraded.value(section.name, key.name) != before.value(section.name, key.name))
                return section.name + "/" + key.name;
        }
    return {};
}

}  // namespace

ConfigUpgrade upgradeConfigText(const std::string& installed, const std::string& shipped) {
    ConfigUpgrade result;
    result.text = installed;
    Config before, source;
    std::string why;
    if (!before.parse(installed, &why)) {
        result.error =
            "the installed configuration is not valid (" + why + "); it is left as it is";
        return result;
    }
    if (!source.parse(shipped, &why)) {
        result.error = "the shipped configuration is not valid (" + why + ")";
        return result;
    }
    const Layout have = layoutOf(installed), ship = layoutOf(shipped);
    const std::string eol =
        !have.lines.empty() && !have.lines[0].empty() && have.lines[0].back() == '\r' ? "\r" : "";
    std::vector<std::string> lines = have.lines;
    const Additions additions = missingKeys(have, ship);
    result.added = additions.names;
    // The version is the installation's own key: it names what is installed now.
    auto oldVersion = before.text("DEFAULT", "version");
    auto newVersion = source.text("DEFAULT", "version");
    if (oldVersion && newVersion && *oldVersion != *newVersion) {
        takeShippedVersion(have, ship, eol, lines);
        result.oldVersion = *oldVersion;
        result.newVersion = *newVersion;
    }
    if (!result.changed()) {
        result.ok = true;
        return result;
    }
    const std::string text =
        assemble(std::move(lines), additions, eol, installed, have.lines.size());

    // Every key of the installed file must read back as it was (version aside),
    // and every shipped key must now be present.
    Config upgraded;
    if (!upgraded.parse(text, &why)) {
        result.error =
            "the upgraded configuration would not be valid (" + why + "); nothing changed";
        return result;
    }
    if (const std::string key = changedKey(have, before, upgraded); !key.empty()) {
        result.error = "the upgrade would change " + key + "; nothing changed";
        return result;
    }
    result.text = text;
    result.ok = true;
    return result;
}

ConfigUpgrade upgradeConfigFile(const std::string& installedPath, const std::string& shippedPath) {
    std::lock_guard<std::recursive_mutex> guard(Config::lock());
    auto read = [](const std::string& path, std::string* out) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::stringstream ss;
        ss << in.rdbuf();
        *out = ss.str();
        return !in.bad();
    };
    ConfigUpgrade result;
    std::string installed, shipped;
    if (!read(installedPath, &installed)) {
        result.error = "cannot read " + installedPath;
        return result;
    }
    if (!read(shippedPath, &shipped)) {
        result.error = "cannot read " + shippedPath;
        return result;
    }
    result = upgradeConfigText(installed, shipped);
    if (!result.ok || !result.changed()) return result;

    const std::string tmp = installedPath + ".upgrade";
    std::error_code ec;
    const std::filesystem::perms mode = std::filesystem::status(installedPath, ec).permissions();
    const bool haveMode = !ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << result.text;
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            result.ok = false;
            result.error = "cannot write " + tmp;
            return result;
        }
    }
    if (haveMode) std::filesystem::permissions(tmp, mode, ec);
    if (std::rename(tmp.c_str(), installedPath.c_str()) != 0) {
        std::remove(tmp.c_str());
        result.ok = false;
        result.error = "cannot replace " + installedPath;
    }
    return result;
}

}  // namespace ostrel
