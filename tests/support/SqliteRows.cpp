#include "support/SqliteRows.h"

#include <sqlite3.h>

#include <memory>

namespace ostrel::test {

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

bool fail(sqlite3* db, std::string* error) {
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open database";
    return false;
}

Db openDb(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return nullptr;
    }
    sqlite3_busy_timeout(raw, 5000);
    return Db(raw);
}

bool bindAll(sqlite3_stmt* stmt, const List& values) {
    int i = 1;
    for (const Value& v : values) {
        int rc = SQLITE_OK;
        switch (v.type()) {
            case Value::Type::Null:
                rc = sqlite3_bind_null(stmt, i);
                break;
            case Value::Type::Int:
                rc = sqlite3_bind_int64(stmt, i, v.asInt());
                break;
            case Value::Type::Real:
                rc = sqlite3_bind_double(stmt, i, v.asReal());
                break;
            case Value::Type::Text:
            case Value::Type::List: {
                const std::string t = v.toText();
                rc = sqlite3_bind_text(stmt, i, t.c_str(), static_cast<int>(t.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

bool run(const std::string& path, const std::string& sql, const List& values, std::string* error) {
    Db db = openDb(path);
    if (!db) return fail(nullptr, error);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return fail(db.get(), error);
    Stmt stmt(raw);
    if (!bindAll(stmt.get(), values)) return fail(db.get(), error);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) return fail(db.get(), error);
    return true;
}

}  // namespace

bool insertRow(const std::string& dbPath, const std::string& table, const Record& row,
               std::string* error) {
    std::string columns, marks;
    List values;
    for (const auto& [key, value] : row) {
        if (!values.empty()) {
            columns += ",";
            marks += ",";
        }
        columns += quoted(key);
        marks += "?";
        values.push_back(value);
    }
    return run(dbPath, "INSERT INTO " + quoted(table) + " (" + columns + ") VALUES (" + marks + ")",
               values, error);
}

bool updateRows(const std::string& dbPath, const std::string& table, const Record& changes,
                const std::string& keyColumn, const Value& key, std::string* error) {
    std::string sets;
    List values;
    for (const auto& [column, value] : changes) {
        if (!values.empty()) sets += ",";
        sets += quoted(column) + "=?";
        values.push_back(value);
    }
    values.push_back(key);
    return run(dbPath,
               "UPDATE " + quoted(table) + " SET " + sets + " WHERE " + quoted(keyColumn) + "=?",
               values, error);
}

bool deleteRows(const std::string& dbPath, const std::string& table, const std::string& keyColumn,
                const Value& key, std::string* error) {
    return run(dbPath, "DELETE FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + "=?", {key},
               error);
}

std::optional<Records> selectRows(const std::string& dbPath, const std::string& sql,
                                  const List& params, std::string* error) {
    Db db = openDb(dbPath);
    if (!db) {
        fail(nullptr, error);
        return std::nullopt;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        fail(db.get(), error);
        return std::nullopt;
    }
    Stmt stmt(raw);
    if (!bindAll(stmt.get(), params)) {
        fail(db.get(), error);
        return std::nullopt;
    }
    Records rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Record r;
        const int n = sqlite3_column_count(stmt.get());
        for (int c = 0; c < n; ++c) {
            const std::string name = sqlite3_column_name(stmt.get(), c);
            switch (sqlite3_column_type(stmt.get(), c)) {
                case SQLITE_INTEGER:
                    r.set(name, Value(static_cast<long long>(sqlite3_column_int64(stmt.get(), c))));
                    break;
                case SQLITE_FLOAT:
                    r.set(name, Value(sqlite3_column_double(stmt.get(), c)));
                    break;
                case SQLITE_NULL:
                    r.set(name, Value());
                    break;
                default:
                    r.set(name,
                          Value(std::string(
                              reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c)),
                              static_cast<size_t>(sqlite3_column_bytes(stmt.get(), c)))));
            }
        }
        rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        fail(db.get(), error);
        return std::nullopt;
    }
    return rows;
}

}  // namespace ostrel::test
