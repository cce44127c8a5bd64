#pragma once
// One statement against the database file: reads, committed writes, column type
// maps and the binding rule by declared type; and the one transaction that groups
// the writes of one piece of work (StoreTransaction).
// Threading: any thread; stateless apart from the optional path override and
// the calling thread's open transaction.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace ostrel {

class SqliteConnection;

// Bound values of one statement, in the order of its "?" placeholders.
using Params = std::vector<Value>;
// Column name -> declared type name (as SQLite's table information gives it).
using ColumnTypes = std::map<std::string, std::string>;

class DBUtil {
public:
    // Runs one read statement; the rows in statement order, the empty list on
    // any failure (logged with three entries).
    static Records executeQuery(const std::string& sql, const Params& params = {});
    // The same, telling a failure (no value, logged) from an empty result.
    static std::optional<Records> query(const std::string& sql, const Params& params = {});
    // Runs one write statement and commits it; false on any failure (logged).
    // Inside a StoreTransaction of this thread the statement joins it instead.
    static bool insertOrUpdateOne(const std::string& sql, const Params& params = {});

    // The column type map of `table`; no value (logged) when the table is
    // missing, has no columns or the file cannot be read.
    static std::optional<ColumnTypes> columnTypes(const std::string& table);
    // The same map without a copy: kept per connection until the schema
    // changes; null (logged) on failure.
    static std::shared_ptr<const ColumnTypes> columnTypesShared(const std::string& table);
    // True for the declared types bound as numbers: int2, int4, int8, real, float.
    static bool isNumericType(const std::string& declaredType);
    // The binding rule: for a numeric declared type a number (a text spelling a
    // number becomes that number; null stays null), for any other type the
    // value text. No value when a numeric column gets a text that is not a number.
    static std::optional<Value> bindValue(const std::string& declaredType, const Value& value);
    // The same rule with the type already judged by isNumericType.
    static std::optional<Value> bindValueAs(bool numeric, const Value& value);

    // The database file used by every store operation: the override when set,
    // else AppContext::instance().dbPath().
    static std::string databasePath();
    // Points the store at another file (tests, benchmarks, tools); nullopt restores
    // the default. Call before threads use the store.
    static void setDatabasePath(std::optional<std::string> path);

    // Runs `body` as one part: inside this thread's open StoreTransaction as a
    // savepoint, so a failure undoes only the body's writes and the transaction
    // goes on; with none open, as a transaction of its own on the store (or,
    // with `console`, the console's) connection. False, logged with `what`, when
    // the body fails or the transaction has failed before.
    using PartBody = std::function<bool(SqliteConnection& conn, std::string* error)>;
    static bool runPart(const std::string& what, bool console, const PartBody& body);

    // The one statement runner under DBUtil's and SQLConn's helpers: takes the
    // connection from `connect`, runs one statement and logs a failure in the
    // three-entry form (a failure whose text is empty was logged already and is
    // `quiet`). The rows, or no value on failure.
    using Connect = std::function<std::shared_ptr<SqliteConnection>(std::string* error)>;
    static std::optional<Records> runLogged(const Connect& connect, const std::string& sql,
                                            const Params& params, bool* quiet = nullptr);
};

// While one lives, every DBUtil statement of this thread (and so every store
// helper built on DBUtil) runs on one connection inside one transaction: the
// writes land together at commit(), or none of them does. A failed write rolls
// everything back at once, and the writes after it are refused (logged). A
// transaction opened while another one of this thread is open joins it.
// Threading: the creating thread only.
class StoreTransaction {
public:
    // Begins (waiting for the write lock up to the busy time-out); a failure to
    // begin is logged and makes every write inside fail.
    StoreTransaction();
    // Rolls back unless commit() ran.
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    // True when every write inside succeeded and the commit did too; false
    // (logged) when nothing was kept. A joined transaction reports the state of
    // the outer one and leaves the commit to it.
    bool commit();
    // True once a write inside failed or the transaction could not begin.
    bool failed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    bool outer_ = false;
    bool done_ = false;
};

}  // namespace ostrel
