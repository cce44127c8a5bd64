#include "store/DBUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "core/AppContext.h"
#include "core/ErrorLog.h"
#include "core/ValueText.h"
#include "store/ConnectionCache.h"

namespace ostrel {

struct StoreTransaction::State {
    std::shared_ptr<SqliteConnection> connection;  // null when BEGIN failed
    bool failed = false;
    bool quiet = false;  // the failure was a full disk already logged within the minute
};

namespace {

std::mutex g_pathMutex;
std::optional<std::string> g_pathOverride;

thread_local std::shared_ptr<StoreTransaction::State> t_transaction;

// The connection of one DBUtil statement: the open transaction's, else the
// thread's own. A write inside a transaction that could not begin, or after
// one of its writes failed, gets none.
std::shared_ptr<SqliteConnection> connectionFor(bool write, const std::string& sql,
                                                std::string* error) {
    if (const auto& tx = t_transaction) {
        if (write && tx->failed) {
            *error = "not run, an earlier write of its transaction failed: " + sql.substr(0, 80);
            return nullptr;
        }
        if (tx->connection) return tx->connection;
        if (write) {
            *error = "not run, its transaction could not begin: " + sql.substr(0, 80);
            return nullptr;
        }
    }
    return ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Store, error);
}

// A failed write ends the transaction at once: nothing of it may land, and the
// write lock is given back.
void writeFailed(bool quiet = false) {
    if (const auto& tx = t_transaction) {
        if (!tx->failed) tx->quiet = quiet;
        tx->failed = true;
        if (tx->connection) tx->connection->rollback();
    }
}

}  // namespace

std::string DBUtil::databasePath() {
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (g_pathOverride) return *g_pathOverride;
    }
    return AppContext::instance().dbPath();
}

void DBUtil::setDatabasePath(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_pathOverride = std::move(path);
}

std::optional<Records> DBUtil::runLogged(const Connect& connect, const std::string& sql,
                                         const Params& params, bool* quiet) {
    if (quiet) *quiet = false;
    try {
        std::string error;
        std::shared_ptr<SqliteConnection> conn = connect(&error);
        if (!conn) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        std::optional<Records> rows = conn->run(sql, params, &error);
        if (!rows) {
            if (!error.empty()) OSTREL_ERROR3(error);
            if (quiet) *quiet = error.empty();
        }
        return rows;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

std::optional<Records> DBUtil::query(const std::string& sql, const Params& params) {
    return runLogged([&sql](std::string* error) { return connectionFor(false, sql, error); }, sql,
                     params);
}

Records DBUtil::executeQuery(const std::string& sql, const Params& params) {
    std::optional<Records> rows = query(sql, params);
    return rows ? std::move(*rows) : Records{};
}

bool DBUtil::insertOrUpdateOne(const std::string& sql, const Params& params) {
    bool quiet = false;
    const bool ok =
        runLogged([&sql](std::string* error) { return connectionFor(true, sql, error); }, sql,
                  params, &quiet)
            .has_value();
    if (!ok) writeFailed(quiet);
    return ok;
}

std::shared_ptr<const ColumnTypes> DBUtil::columnTypesShared(const std::string& table) {
    try {
        std::string error;
        auto conn = connectionFor(false, table, &error);
        std::shared_ptr<const ColumnTypes> types =
            conn ? conn->columnTypes(table, &error) : nullptr;
        if (!types) OSTREL_ERROR3(error);
        return types;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return nullptr;
    }
}

std::optional<ColumnTypes> DBUtil::columnTypes(const std::string& table) {
    std::shared_ptr<const ColumnTypes> types = columnTypesShared(table);
    if (!types) return std::nullopt;
    return *types;
}

StoreTransaction::StoreTransaction() {
    if (t_transaction) {
        state_ = t_transaction;
        return;
    }
    outer_ = true;
    state_ = std::make_shared<State>();
    try {
        std::string error;
        auto conn =
            ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Store, &error);
        if (conn && conn->begin(&error)) {
            state_->connection = std::move(conn);
        } else {
            OSTREL_ERROR3(error);
            state_->failed = true;
        }
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        state_->failed = true;
    }
    t_transaction = state_;
}

StoreTransaction::~StoreTransaction() {
    if (!outer_ || done_) return;
    if (state_->connection) state_->connection->rollback();
    t_transaction.reset();
}

bool StoreTransaction::failed() const { return state_->failed; }

bool StoreTransaction::commit() {
    if (!outer_) return !state_->failed;
    if (done_) return false;
    done_ = true;
    t_transaction.reset();
    try {
        if (state_->failed) {
            if (state_->connection) state_->connection->rollback();
            if (!state_->quiet)
                OSTREL_ERROR3("transaction rolled back: none of its writes was stored");
            return false;
        }
        std::string error;
        if (!state_->connection->commit(&error)) {
            if (!error.empty())
                OSTREL_ERROR3(error + "; none of the transaction's writes was stored");
            return false;
        }
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBUtil::runPart(const std::string& what, bool console, const PartBody& body) {
    try {
        std::string error;
        if (const auto& tx = t_transaction) {
            if (tx->failed || !tx->connection) {
                OSTREL_ERROR3(what + ": not run, its transaction failed before");
                return false;
            }
            SqliteConnection& conn = *tx->connection;
            if (!conn.savepoint(&error)) {
                OSTREL_ERROR3(what + ": " + error);
                return false;
            }
            bool ok = false;
            try {
                ok = body(conn, &error) && conn.release(&error);
            } catch (...) {
                conn.rollbackToSavepoint();
                throw;
            }
            if (!ok) {
                conn.rollbackToSavepoint();
                OSTREL_ERROR3(what + ": " + error + "; its writes were undone");
            }
            return ok;
        }
        auto conn = ConnectionCache::acquire(
            databasePath(), console ? ConnectionCache::User::Console : ConnectionCache::User::Store,
            &error);
        if (!conn || !conn->begin(&error)) {
            OSTREL_ERROR3(what + ": " + error);
            return false;
        }
        bool ok = false;
        try {
            ok = body(*conn, &error) && conn->commit(&error);
        } catch (...) {
            conn->rollback();
            throw;
        }
        if (!ok) {
            conn->rollback();
            OSTREL_ERROR3(what + ": " + error + "; none of its writes was stored");
        }
        return ok;
    } catch (...) {
        OSTREL_LOG_CAUGHT3(what);
        return false;
    }
}

bool DBUtil::isNumericType(const std::string& declaredType) {
    std::string t = declaredType;
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t == "int2" || t == "int4" || t == "int8" || t == "real" || t == "float";
}

std::optional<Value> DBUtil::bindValue(const std::string& declaredType, const Value& value) {
    return bindValueAs(isNumericType(declaredType), value);
}

std::optional<Value> DBUtil::bindValueAs(bool numeric, const Value& value) {
    if (value.isNull()) return Value();
    if (!numeric) return value.isText() ? value : Value(value.toText());
    switch (value.type()) {
        case Value::Type::Int:
            return value;
        case Value::Type::Real:
            if (!std::isfinite(value.asReal())) return std::nullopt;
            return value;
        case Value::Type::Text: {
            const std::string& text = value.asText();
            if (auto i = parseInt(text)) return Value(*i);
            if (auto d = parseDouble(text); d && std::isfinite(*d)) return Value(*d);
            // A blank text is "no value" for a number column.
            if (std::all_of(text.begin(), text.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }))
                return Value();
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace ostrel
