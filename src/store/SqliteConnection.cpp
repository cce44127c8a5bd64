#include "store/SqliteConnection.h"

#include <cctype>

namespace ostrel {

namespace {

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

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
        case Value::Type::Text:
        case Value::Type::List: {
            std::string text = v.toText();
            return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_CREATE: a missing file must stay missing.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = "unable to open database file " + path + ": " +
                     (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMillis);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::abandon(std::shared_ptr<SqliteConnection> connection) {
    if (!connection) return;
    int persist = 1;
    sqlite3_file_control(connection->db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

std::string SqliteConnection::lastError() const { return sqlite3_errmsg(db_); }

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

std::optional<Records> SqliteConnection::run(const std::string& sql, const Params& params,
                                            std::string* error) {
    auto fail = [&](const std::string& text) -> std::optional<Records> {
        if (error) *error = text;
        return std::nullopt;
    };
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail("connection was inside a transaction; rolled back");
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return fail(lastError() + " in: " + sql);
    if (!stmt) return fail("empty statement");
    if (!onlyBlanks(tail)) return fail("more than one statement in: " + sql);

    const int expected = sqlite3_bind_parameter_count(stmt.get());
    if (expected != static_cast<int>(params.size()))
        return fail("statement takes " + std::to_string(expected) + " values, " +
                    std::to_string(params.size()) + " given: " + sql);
    for (int i = 0; i < expected; ++i) {
        if (bindOne(stmt.get(), i + 1, params[static_cast<size_t>(i)]) != SQLITE_OK)
            return fail(lastError() + " binding value " + std::to_string(i + 1));
    }

    Records rows;
    const int columns = sqlite3_column_count(stmt.get());
    while (true) {
        rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            std::string text = lastError() + " in: " + sql;
            stmt.reset();
            if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(text);
        }
        Record row;
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            row.set(name ? name : "", columnValue(stmt.get(), c));
        }
        rows.push_back(std::move(row));
    }
    stmt.reset();
    // Every write commits on its own; a statement that opened a transaction
    // (BEGIN, SAVEPOINT) would leave later writes uncommitted.
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail("statement left a transaction open; rolled back: " + sql);
    }
    return rows;
}

}  // namespace ostrel
