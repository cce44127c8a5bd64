#pragma once
// Consistent copies of bin/data.db while the station runs: SQLite's online
// backup API reads one snapshot (WAL mode lets the writers go on meanwhile),
// the copy is checked and then moved into place, so a target name never holds
// a half-written file.
// Threading: any thread; one call at a time per target.

#include <string>

namespace ostrel {

struct BackupResult {
    bool ok = false;
    long long bytes = 0;  // size of the finished copy
    int pages = 0;        // database pages copied
    std::string error;
};

// Copies the database at `source` into `target` (replaced when it exists). The
// copy must pass PRAGMA quick_check before it takes the target's name; on any
// failure the target is left as it was. `source` and `target` must differ.
BackupResult backupDatabase(const std::string& source, const std::string& target);

}  // namespace ostrel
