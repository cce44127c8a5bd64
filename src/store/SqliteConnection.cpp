#include "store/SqliteConnection.h"

#include <cctype>

#include "store/DiskSpace.h"

namespace ostrel {

namespace {

bool onlyBlanks(const char* p) {
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

int bindOne(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return sqlite3_bind_null(stmt, index);
        case Value::Type::Int:
            return sqlite3_bind_int64(stmt, index, v.asInt());
        case Value::Type::Real:
            return sqlite3_bind_double(stmt, index, v.asReal());
        case Value::Type::Text: {
            const std::string& text = v.asText();
            return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        }
        case Value::Type::List: {
            std::string text = v.toText();
            return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path,
                                                         std::string* error) {
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_CREATE: a missing file must stay missing.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = "unable to open database file " + path + ": " +
                     (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMillis);
    const std::string cache = "PRAGMA cache_size = -" + std::to_string(pageCacheKiB);
    sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
    if (transaction_) rollback();
    statements_.clear();
    sqlite3_close_v2(db_);
}

bool SqliteConnection::readHeader(std::string* error) {
    std::optional<int64_t> version = schemaVersion(error);
    return version.has_value();
}

bool SqliteConnection::checkpoint(Checkpoint mode, int* frames, int* copied, std::string* error) {
    const int m =
        mode == Checkpoint::Passive ? SQLITE_CHECKPOINT_PASSIVE : SQLITE_CHECKPOINT_TRUNCATE;
    if (sqlite3_wal_checkpoint_v2(db_, "main", m, frames, copied) == SQLITE_OK) return true;
    if (error) *error = "checkpoint: " + lastError();
    return false;
}

std::string SqliteConnection::lastError() const { return sqlite3_errmsg(db_); }

void SqliteConnection::noteFailure(std::string& text) const {
    if ((sqlite3_extended_errcode(db_) & 0xff) != SQLITE_FULL) return;
    // Every write fails alike while the disk is full: one entry a minute.
    diskspace::noteFull();
    if (diskspace::logDue())
        text += " (the disk is full; such failures are logged once a minute while it lasts)";
    else
        text.clear();
}

Value SqliteConnection::columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            int n = sqlite3_column_bytes(stmt, column);
            return Value(std::string(p ? p : "", p ? static_cast<size_t>(n) : 0));
        }
        default:
            return Value();
    }
}

sqlite3_stmt* SqliteConnection::statement(const std::string& sql, std::string* error) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        found->second.lastUse = ++uses_;
        return found->second.statement.get();
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK) {
        if (error) *error = lastError() + " in: " + sql;
        return nullptr;
    }
    if (!stmt) {
        if (error) *error = "empty statement";
        return nullptr;
    }
    if (!onlyBlanks(tail)) {
        if (error) *error = "more than one statement in: " + sql;
        return nullptr;
    }
    if (statements_.size() >= statementCacheSize) {
        auto oldest = statements_.begin();
        for (auto it = statements_.begin(); it != statements_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        statements_.erase(oldest);
    }
    Kept& kept = statements_[sql];
    kept.statement = std::move(stmt);
    kept.lastUse = ++uses_;
    return kept.statement.get();
}

std::optional<Records> SqliteConnection::run(const std::string& sql, const Params& params,
                                             std::string* error) {
    Records rows;
    const bool ok = each(
        sql, params,
        [&rows](sqlite3_stmt* stmt) {
            Record row;
            const int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                row.set(name ? name : "", columnValue(stmt, c));
            }
            rows.push_back(std::move(row));
            return true;
        },
        error);
    if (!ok) return std::nullopt;
    return rows;
}

bool SqliteConnection::each(const std::string& sql, const Params& params, const RowVisitor& visit,
                            std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // Outside an own transaction a connection is always in autocommit mode;
    // inside one it must stay out of it until commit().
    const bool autocommit = sqlite3_get_autocommit(db_) != 0;
    if (!transaction_ && !autocommit) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail("connection was inside a transaction; rolled back");
    }
    if (transaction_ && autocommit)
        return fail("the transaction was ended by an earlier failure; not run: " + sql);

    sqlite3_stmt* stmt = statement(sql, error);
    if (!stmt) return false;
    // Leaves the kept statement reset with no values, whatever happens below.
    struct Resetter {
        sqlite3_stmt* s;
        ~Resetter() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } resetter{stmt};

    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size()))
        return fail("statement takes " + std::to_string(expected) + " values, " +
                    std::to_string(params.size()) + " given: " + sql);
    for (int i = 0; i < expected; ++i) {
        if (bindOne(stmt, i + 1, params[static_cast<size_t>(i)]) != SQLITE_OK)
            return fail(lastError() + " binding value " + std::to_string(i + 1));
    }

    while (true) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            std::string text = lastError() + " in: " + sql;
            noteFailure(text);
            sqlite3_reset(stmt);
            if (!transaction_ && !sqlite3_get_autocommit(db_))
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(text);
        }
        if (!visit(stmt)) break;
    }
    sqlite3_reset(stmt);
    const bool nowAutocommit = sqlite3_get_autocommit(db_) != 0;
    // Every write outside begin() commits on its own; a statement that opened a
    // transaction (BEGIN, SAVEPOINT) would leave later writes uncommitted.
    if (!transaction_ && !nowAutocommit) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail("statement left a transaction open; rolled back: " + sql);
    }
    if (transaction_ && nowAutocommit) return fail("statement ended the transaction: " + sql);
    // Only a statement that changed rows shows that the disk has room again; a
    // PRAGMA on a new connection or an UPDATE of no row proves nothing.
    if (!transaction_ && !sqlite3_stmt_readonly(stmt) &&
        sqlite3_total_changes64(db_) > changesBefore)
        diskspace::noteWritten();
    return true;
}

bool SqliteConnection::control(const char* sql) {
    // The transaction statements run with every report: prepared once, like
    // any other statement, instead of parsed by sqlite3_exec each time.
    sqlite3_stmt* stmt = statement(sql, nullptr);
    if (!stmt) return false;
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

bool SqliteConnection::begin(std::string* error, bool write) {
    if (transaction_ || !sqlite3_get_autocommit(db_)) {
        if (error) *error = "a transaction is already open";
        return false;
    }
    const char* sql = write ? "BEGIN IMMEDIATE" : "BEGIN";
    if (!control(sql)) {
        if (error) *error = lastError() + " in: " + sql;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    transaction_ = true;
    writing_ = write;
    return true;
}

bool SqliteConnection::commit(std::string* error) {
    if (!transaction_) {
        if (error) *error = "no transaction to commit";
        return false;
    }
    transaction_ = false;
    if (sqlite3_get_autocommit(db_)) {
        if (error) *error = "the transaction was ended by an earlier failure";
        return false;
    }
    if (!control("COMMIT")) {
        std::string text = lastError() + " in: COMMIT";
        noteFailure(text);
        if (error) *error = text;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (writing_) diskspace::noteWritten();
    return true;
}

void SqliteConnection::rollback() {
    transaction_ = false;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteConnection::savepoint(std::string* error) {
    if (!transaction_ || sqlite3_get_autocommit(db_)) {
        if (error) *error = "a savepoint needs an open transaction";
        return false;
    }
    if (control("SAVEPOINT part")) return true;
    if (error) *error = lastError() + " in: SAVEPOINT part";
    return false;
}

bool SqliteConnection::release(std::string* error) {
    if (control("RELEASE part")) return true;
    if (error) *error = lastError() + " in: RELEASE part";
    rollbackToSavepoint();
    return false;
}

void SqliteConnection::rollbackToSavepoint() {
    // Both fail harmlessly when a failure already ended the whole transaction.
    sqlite3_exec(db_, "ROLLBACK TO part", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE part", nullptr, nullptr, nullptr);
}

std::optional<int64_t> SqliteConnection::schemaVersion(std::string* error) {
    sqlite3_stmt* stmt = statement("PRAGMA schema_version", error);
    if (!stmt) return std::nullopt;
    std::optional<int64_t> version;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int64(stmt, 0);
    else if (error)
        *error = lastError() + " in: PRAGMA schema_version";
    sqlite3_reset(stmt);
    return version;
}

std::shared_ptr<const ColumnTypes> SqliteConnection::columnTypes(const std::string& table,
                                                                 std::string* error) {
    // The schema version moves with every change of any table or index, by
    // this connection or another, so a kept map never outlives its layout.
    std::optional<int64_t> version = schemaVersion(error);
    if (!version) return nullptr;
    auto found = types_.find(table);
    if (found != types_.end() && found->second.schemaVersion == *version)
        return found->second.types;

    // The table-valued form takes the name as a bound value.
    std::optional<Records> rows =
        run("SELECT name, type FROM pragma_table_info(?)", {Value(table)}, error);
    if (!rows) return nullptr;
    if (rows->empty()) {
        if (error) *error = "no such table: " + table;
        return nullptr;
    }
    auto types = std::make_shared<ColumnTypes>();
    for (const Record& r : *rows) (*types)[r.get("name").toText()] = r.get("type").toText();
    types_[table] = Types{*version, types};
    return types;
}

}  // namespace ostrel
