#include "store/DatabaseBackup.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "store/SqliteConnection.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db openDb(const std::string& path, int flags, std::string* error) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        *error = "unable to open database file " + path + ": " +
                 (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, SqliteConnection::busyTimeoutMillis);
    return db;
}

void removeCopy(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((path + suffix).c_str());
}

}  // namespace

BackupResult backupDatabase(const std::string& source, const std::string& target) {
    BackupResult result;
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        result.error = source + " does not exist";
        return result;
    }
    if (fs::is_directory(target, ec)) {
        result.error = target + " is a folder; name the copy's file";
        return result;
    }
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) {
        result.error = "the backup would overwrite the database itself (" + target + ")";
        return result;
    }
    const fs::path targetPath(target);
    if (!targetPath.parent_path().empty() && !fs::is_directory(targetPath.parent_path(), ec)) {
        result.error = "the folder of " + target + " does not exist";
        return result;
    }
    const std::string tmp = target + ".partial";
    removeCopy(tmp);

    std::string why;
    Db from = openDb(source, SQLITE_OPEN_READONLY, &why);
    if (!from) {
        result.error = why;
        return result;
    }
    Db to = openDb(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &why);
    if (!to) {
        result.error = why;
        removeCopy(tmp);
        return result;
    }
    // The partial file needs no rollback journal: a failed copy is deleted whole.
    sqlite3_exec(to.get(), "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    // One step over every page: one read snapshot, so the copy is the database
    // as one committed state; writers go on in the WAL meanwhile.
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup) {
        result.error = "cannot start the backup: " + std::string(sqlite3_errmsg(to.get()));
        to.reset();
        removeCopy(tmp);
        return result;
    }
    int rc = sqlite3_backup_step(backup, -1);
    result.pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        result.error = "the backup of " + source + " failed: " + sqlite3_errstr(rc);
        to.reset();
        removeCopy(tmp);
        return result;
    }
    // The copy is checked before it takes the target's name.
    sqlite3_stmt* raw = nullptr;
    std::string check = "no answer";
    if (sqlite3_prepare_v2(to.get(), "PRAGMA quick_check", -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    sqlite3_finalize(raw);
    // Closing the copy's only connection folds its WAL into the file.
    from.reset();
    if (sqlite3_close(to.release()) != SQLITE_OK) check = "cannot close the copy";
    if (check != "ok") {
        result.error = "the copy failed its check (" + check + ")";
        removeCopy(tmp);
        return result;
    }
    // A stale WAL beside an older copy of the same name must not be replayed onto this one.
    for (const char* suffix : {"-wal", "-shm"}) std::remove((target + suffix).c_str());
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        result.error = "cannot move the copy to " + target;
        removeCopy(tmp);
        return result;
    }
    result.bytes = static_cast<long long>(fs::file_size(target, ec));
    result.ok = true;
    return result;
}

}  // namespace ostrel
