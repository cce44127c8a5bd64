#pragma once
// RAII wrapper for one sqlite3 connection that runs single statements with
// bound values. Reports failures as text; logging is the caller's business so
// that log entries name the operation that failed.
// Prepared statements and column type maps are kept per connection (a reopened
// connection starts without any); a statement is reset after every run, so
// nothing holds a lock or a snapshot between runs.
// Threading: one thread at a time per object.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/Value.h"
#include "store/DBUtil.h"

namespace ostrel {

class SqliteConnection {
public:
    static constexpr int busyTimeoutMillis = 5000;
    // Kept statements per connection; the least recently used one goes first.
    static constexpr size_t statementCacheSize = 64;
    // Page cache of each connection in KiB, taken as pages are read: a year's
    // alarm index (about 600 pages) no longer passes through SQLite's default
    // 2 MB on every page count.
    static constexpr int pageCacheKiB = 8192;

    // Opens an existing file for reading and writing; never creates one.
    static std::unique_ptr<SqliteConnection> open(const std::string& path, std::string* error);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one statement and returns its rows (none for a write). A statement
    // text holding more than one statement, a wrong number of values, or one
    // that opens or ends a transaction is refused. Outside begin()/commit()
    // every statement commits on its own. A write (or a commit) that fails for a
    // full disk sets storeDiskFull() and is logged at most once a minute: the
    // other such failures leave `error` empty, and callers log only a non-empty one.
    std::optional<Records> run(const std::string& sql, const Params& params, std::string* error);
    // The same, handing each result row to `visit` as it is stepped instead of
    // collecting it; `visit` returns false to stop early. For reads too large
    // to hold as records.
    using RowVisitor = std::function<bool(sqlite3_stmt* row)>;
    bool each(const std::string& sql, const Params& params, const RowVisitor& visit,
              std::string* error);

    // One transaction over the following runs. A write transaction takes the
    // write lock at once (BEGIN IMMEDIATE, waiting up to the busy time-out); a
    // read transaction gives every run until commit() one snapshot.
    bool begin(std::string* error, bool write = true);
    // False (rolled back) when the commit fails or the database already ended
    // the transaction after a failure.
    bool commit(std::string* error);
    void rollback();
    bool inTransaction() const { return transaction_; }
    // A savepoint inside the open transaction: release() keeps its writes,
    // rollbackToSavepoint() undoes them and leaves the transaction open.
    bool savepoint(std::string* error);
    bool release(std::string* error);
    void rollbackToSavepoint();

    // The column type map of `table`, kept until the database's schema
    // version changes; null (with `error`) for a missing table or a failed read.
    std::shared_ptr<const ColumnTypes> columnTypes(const std::string& table, std::string* error);

    // Reads the database header, which opens the WAL of a file in WAL mode.
    bool readHeader(std::string* error);

    enum class Checkpoint {
        Passive,   // copies what it can without waiting for anyone
        Truncate,  // copies everything (waits for the lock) and empties the WAL
    };
    // `frames`: frames in the WAL, `copied`: frames now in the database file.
    bool checkpoint(Checkpoint mode, int* frames, int* copied, std::string* error);

    // Value of a result column as a store value (NULL reads as no value).
    static Value columnValue(sqlite3_stmt* stmt, int column);

    // Statements prepared so far and kept (tests).
    size_t keptStatements() const { return statements_.size(); }

private:
    struct StatementCloser {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
    struct Kept {
        Statement statement;
        uint64_t lastUse = 0;
    };
    struct Types {
        int64_t schemaVersion = -1;
        std::shared_ptr<const ColumnTypes> types;
    };

    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    std::string lastError() const;
    // After a failed step or commit: notes a full disk, and empties `text` when
    // a full disk was logged within the minute.
    void noteFailure(std::string& text) const;
    // The kept statement for `sql`, prepared on first use; null with `error`.
    sqlite3_stmt* statement(const std::string& sql, std::string* error);
    std::optional<int64_t> schemaVersion(std::string* error);
    // One transaction-control statement, kept prepared; true when it ran.
    bool control(const char* sql);

    sqlite3* db_;
    std::unordered_map<std::string, Kept> statements_;
    uint64_t uses_ = 0;
    std::map<std::string, Types> types_;
    bool transaction_ = false;
    bool writing_ = false;  // the open transaction was begun for writing
};

}  // namespace ostrel
