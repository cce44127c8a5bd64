#pragma once
// The optional daily copy of bin/data.db: keys `backup_dir` (absolute, or
// relative to the base directory; empty or missing: off) and `backup_keep` (how
// many copies stay, a whole number of at least 1) of [DEFAULT]. One copy
// data-YYYYMMDD.db per local day; older copies beyond `backup_keep` go.
// Threading: the processing thread's housekeeping only (one object, one thread).

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

class Config;

class DailyBackup {
public:
    // After a failed copy the next attempt waits this long.
    static constexpr int64_t retrySeconds = 3600;

    DailyBackup(Config* config, std::string baseDir);

    // Cheap when today's copy is done; otherwise reads the two keys, makes the
    // copy when it is missing and prunes the folder. Failures are logged.
    void housekeeping(int64_t nowSeconds);

    // "data-YYYYMMDD.db" for the local day of `seconds`.
    static std::string fileNameFor(int64_t seconds);
    // The copies in `dir` (names of that form only), newest first.
    static std::vector<std::string> copiesIn(const std::string& dir);

private:
    Config* config_;
    std::string baseDir_;
    std::string doneDay_;  // the local day whose copy exists
    int64_t nextAttempt_ = 0;
};

}  // namespace ostrel
