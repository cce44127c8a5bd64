#pragma once
// Brings an installed conf/config.ini up to a new release's shipped file: keys
// (and sections) that the shipped file has and the installed one lacks are added
// with their shipped values and comments, `version` of [DEFAULT] takes the
// shipped value, and every other line stays byte for byte.
// Threading: any thread; the file functions hold the configuration lock.

#include <string>
#include <vector>

namespace ostrel {

struct ConfigUpgrade {
    bool ok = false;
    std::string text;                    // the upgraded file (== installed when nothing changed)
    std::vector<std::string> added;      // "SECTION/key" in the order they were added
    std::string oldVersion, newVersion;  // of [DEFAULT] version, when it changed
    std::string error;

    bool changed() const { return !added.empty() || oldVersion != newVersion; }
    // One line for people: what was added and the version change, or "nothing to add".
    std::string summary() const;
};

// Pure text form. Fails (ok false, `error`) when either text is no valid
// configuration; the installed text is then to be left alone.
ConfigUpgrade upgradeConfigText(const std::string& installed, const std::string& shipped);

// File form: reads both, and when something changed replaces `installedPath`
// atomically (temporary file beside it, same permissions, rename).
ConfigUpgrade upgradeConfigFile(const std::string& installedPath, const std::string& shippedPath);

}  // namespace ostrel
