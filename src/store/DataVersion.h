#pragma once
// Tells a reader whether the database file may have changed since it last
// looked: a commit by any connection of any process, or another file put at
// the path. One read-only connection kept for the question alone, so that
// commits on the reader's own connection count as well.
// Threading: one thread at a time per object.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class DataVersion {
public:
    struct Token {
        uint64_t device = 0, inode = 0;
        int64_t version = 0;
        uint64_t opened = 0;  // reopen count: a new connection's versions start afresh
        bool operator==(const Token& o) const {
            return device == o.device && inode == o.inode && version == o.version &&
                   opened == o.opened;
        }
    };

    DataVersion() = default;
    ~DataVersion();
    DataVersion(const DataVersion&) = delete;
    DataVersion& operator=(const DataVersion&) = delete;

    // The file's token now; none when it cannot be read (treat as changed).
    std::optional<Token> current(const std::string& path);

private:
    void close();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string path_;
    uint64_t device_ = 0, inode_ = 0;
    uint64_t opened_ = 0;
};

}  // namespace ostrel
