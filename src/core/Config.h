#pragma once
// The configuration file conf/config.ini: an INI file whose comments and order
// survive write-back, whose unquoted comma values read as lists and whose
// quoted values read as one text.
// Threading: any thread. Every read, change and write-back holds the one
// process-wide lock, which also covers the file and every Config object.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace ostrel {

class Config {
public:
    // The process-wide lock; hold it to make several reads or changes one step.
    static std::recursive_mutex& lock();

    // The largest file load() reads.
    static constexpr long long maxFileBytes = 1024LL * 1024;

    // Reads the file. A missing file reads as an empty configuration (true);
    // an unreadable one, one that is not a regular file or one larger than
    // maxFileBytes fails.
    bool load(const std::string& path, std::string* error = nullptr);
    // Parses INI text (no file); `path` stays as it was.
    bool parse(const std::string& text, std::string* error = nullptr);
    std::string serialize() const;
    std::string path() const;
    void setPath(const std::string& path);

    bool hasSection(const std::string& section) const;
    bool hasKey(const std::string& section, const std::string& key) const;

    // The value (a Text or a List); none when the section or key is missing.
    std::optional<Value> value(const std::string& section, const std::string& key) const;
    // The value as one text: a list reads as its items joined by ",".
    std::optional<std::string> text(const std::string& section, const std::string& key) const;
    // A whole number; none when missing or not a whole number.
    std::optional<long long> integer(const std::string& section, const std::string& key) const;
    // The value as a list: a text is a list of one, the empty text an empty list.
    std::optional<std::vector<std::string>> list(const std::string& section,
                                                 const std::string& key) const;

    // Sets a key in memory; a new key is appended to its section. Fails when
    // the section is missing, the value is not a text, number or list, or the
    // file could not hold it so that it reads back the same (readsBack).
    bool set(const std::string& section, const std::string& key, const Value& value);
    // Rewrites the file from this object through the installed file writer
    // (below), so the file is never left half-written.
    bool save(std::string* error = nullptr);

    // Replaces a file with new content so that a reader sees the old or the new
    // content, never a mix. The atomic write is the platform layer's, which sits
    // above this one, so start-up installs it (as do the test and tool set-ups);
    // with none installed every write-back fails and says so.
    using FileWriter = bool (*)(const std::string& path, const std::string& data,
                                std::string* error);
    static void setFileWriter(FileWriter writer);
    // A change and its write-back as one step. On a failed write-back the value
    // stays in memory and the call returns false.
    bool setAndSave(const std::string& section, const std::string& key, const Value& value,
                    std::string* error = nullptr);

    // Quoting rules of the write-back, exposed for tests.
    static std::string quoteText(const std::string& text);
    static std::string formatValue(const Value& value);
    // True when the written form of `value` reads back as the same value (line
    // breaks become blanks, numbers their texts); false for a text holding both
    // quote characters, each followed by a comma or "#".
    static bool readsBack(const Value& value);

private:
    struct Line {
        enum class Kind { Other, Section, Key } kind = Kind::Other;
        std::string raw;      // the line as read (Other, Section)
        std::string section;  // section name (Section, Key)
        std::string key;      // key name (Key)
        std::string indent;   // leading blanks of a key line
        std::string comment;  // inline comment of a key line, "#" included
        Value value;
    };

    Line* findKey(const std::string& section, const std::string& key);
    const Line* findKey(const std::string& section, const std::string& key) const;

    std::vector<Line> lines_;
    std::string path_;
};

}  // namespace ostrel
