#include "store/SchemaMigration.h"

#include <sqlite3.h>

#include <memory>

#include "store/SqliteConnection.h"

namespace ostrel {

namespace {

// Generated from store/migrations/*.sql at configure time.
const SchemaMigration kMigrations[] = {
#include "store/SchemaMigrations.inc"
    {0, "", ""}  // end marker
};

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db openExisting(const std::string& path, std::string* error) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        *error = "unable to open database file " + path + ": " +
                 (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, SqliteConnection::busyTimeoutMillis);
    return db;
}

bool exec(sqlite3* db, const std::string& sql, std::string* error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    *error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
}

// -1 on failure. Reading page 1 also tells a file that is no database.
int userVersion(sqlite3* db, std::string* error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return -1;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (sqlite3_step(raw) != SQLITE_ROW) {
        *error = sqlite3_errmsg(db);
        return -1;
    }
    return sqlite3_column_int(raw, 0);
}

std::string versionText(int version) { return std::to_string(version); }

// A step runs inside the one transaction of the whole upgrade: a step that
// commits, opens a savepoint or attaches another file is refused before it runs.
int refuseTransactionControl(void* refused, int action, const char*, const char*, const char*,
                             const char*) {
    if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT || action == SQLITE_ATTACH ||
        action == SQLITE_DETACH) {
        *static_cast<bool*>(refused) = true;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

bool runStep(sqlite3* db, const std::string& sql, std::string* error) {
    bool refused = false;
    sqlite3_set_authorizer(db, refuseTransactionControl, &refused);
    bool ok = exec(db, sql, error);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (refused) *error = "a migration must not begin, end or attach anything (" + *error + ")";
    return ok && !refused && !sqlite3_get_autocommit(db);
}

// Why the upgrade of `path` from version `from` stopped at `step`.
std::string stepFailure(const std::string& path, const SchemaMigration& step,
                        const std::string& why, int from) {
    return path + ": schema migration " + step.name + " failed: " + why +
           "; the file is left at version " + versionText(from);
}

}  // namespace

const std::vector<SchemaMigration>& schemaMigrations() {
    static const std::vector<SchemaMigration> list(std::begin(kMigrations),
                                                   std::end(kMigrations) - 1);
    return list;
}

int currentSchemaVersion() {
    const auto& list = schemaMigrations();
    return list.empty() ? 0 : list.back().version;
}

int schemaVersionOf(const std::string& path, std::string* error) {
    std::string why;
    Db db = openExisting(path, &why);
    int version = db ? userVersion(db.get(), &why) : -1;
    if (version < 0 && error) *error = path + ": " + why;
    return version;
}

MigrationResult migrateSchema(const std::string& path,
                              const std::vector<SchemaMigration>& migrations) {
    MigrationResult result;
    const int target = migrations.empty() ? 0 : migrations.back().version;
    for (size_t i = 0; i < migrations.size(); ++i) {
        if (migrations[i].version != static_cast<int>(i) + 1) {
            result.error = "schema migrations out of order at " + migrations[i].name;
            return result;
        }
    }
    std::string why;
    Db db = openExisting(path, &why);
    if (!db) {
        result.error = why;
        return result;
    }
    // A file at the current version is only read, so a read-only file starts
    // as before; an older one is read again inside the write transaction, so
    // two programs started at once never run the same step twice.
    int from = userVersion(db.get(), &why);
    if (from >= 0 && from < target) {
        if (!exec(db.get(), "BEGIN IMMEDIATE", &why)) {
            result.error = path + ": cannot begin the schema upgrade: " + why;
            return result;
        }
        from = userVersion(db.get(), &why);
    }
    if (from < 0) {
        std::string ignored;
        if (!sqlite3_get_autocommit(db.get())) exec(db.get(), "ROLLBACK", &ignored);
        result.error = path + ": cannot read the schema version: " + why;
        return result;
    }
    result.fromVersion = result.toVersion = from;
    if (from > target) {
        std::string ignored;
        if (!sqlite3_get_autocommit(db.get())) exec(db.get(), "ROLLBACK", &ignored);
        result.error = path + " has schema version " + versionText(from) +
                       ", newer than this program knows (" + versionText(target) +
                       "): it was written by a newer release; install that release again or "
                       "restore a backup made with this one";
        return result;
    }
    if (from == target) {
        std::string ignored;
        if (!sqlite3_get_autocommit(db.get())) exec(db.get(), "ROLLBACK", &ignored);
        result.ok = true;
        return result;
    }
    for (const SchemaMigration& step : migrations) {
        if (step.version <= from) continue;
        if (!runStep(db.get(), step.sql, &why)) {
            std::string ignored;
            exec(db.get(), "ROLLBACK", &ignored);
            result.applied.clear();
            result.error = stepFailure(path, step, why, from);
            return result;
        }
        result.applied.push_back(step.name);
    }
    if (!exec(db.get(), "PRAGMA user_version = " + versionText(target), &why) ||
        !exec(db.get(), "COMMIT", &why)) {
        std::string ignored;
        exec(db.get(), "ROLLBACK", &ignored);
        result.applied.clear();
        result.error = path + ": schema migration to version " + versionText(target) +
                       " could not be committed: " + why + "; the file is left at version " +
                       versionText(from);
        return result;
    }
    result.toVersion = target;
    result.ok = true;
    return result;
}

}  // namespace ostrel
