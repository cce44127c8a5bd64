#pragma once
// RAII wrapper for one sqlite3 connection that runs single statements with
// bound values. Reports failures as text; logging is the caller's business so
// that log entries name the operation that failed.
// Threading: one thread at a time per object.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "core/Value.h"
#include "store/DBUtil.h"

namespace ostrel {

class SqliteConnection {
public:
    static constexpr int busyTimeoutMillis = 5000;

    // Opens an existing file for reading and writing; never creates one.
    static std::unique_ptr<SqliteConnection> open(const std::string& path, std::string* error);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one statement and returns its rows (none for a write). A statement
    // text holding more than one statement, a wrong number of values, or one
    // that leaves a transaction open is refused.
    std::optional<Records> run(const std::string& sql, const Params& params, std::string* error);

    // Closes without removing the -wal file: used when the file at the path has
    // been replaced, so the name may already belong to another database.
    static void abandon(std::shared_ptr<SqliteConnection> connection);

    // Value of a result column as a store value (NULL reads as no value).
    static Value columnValue(sqlite3_stmt* stmt, int column);

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    std::string lastError() const;

    sqlite3* db_;
};

}  // namespace ostrel
