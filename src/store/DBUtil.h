#pragma once
// One statement against the database file: reads, committed writes, column type
// maps and the binding rule by declared type.
// Threading: any thread; stateless apart from the optional path override.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace ostrel {

// Bound values of one statement, in the order of its "?" placeholders.
using Params = std::vector<Value>;
// Column name -> declared type name (as SQLite's table information gives it).
using ColumnTypes = std::map<std::string, std::string>;

class DBUtil {
public:
    // Runs one read statement; the rows in statement order, the empty list on
    // any failure (logged with three entries).
    static Records executeQuery(const std::string& sql, const Params& params = {});
    // Runs one write statement and commits it; false on any failure (logged).
    static bool insertOrUpdateOne(const std::string& sql, const Params& params = {});

    // The column type map of `table`; no value (logged) when the table is
    // missing, has no columns or the file cannot be read.
    static std::optional<ColumnTypes> columnTypes(const std::string& table);
    // True for the declared types bound as numbers: int2, int4, int8, real, float.
    static bool isNumericType(const std::string& declaredType);
    // The binding rule: for a numeric declared type a number (a text spelling a
    // number becomes that number; null stays null), for any other type the
    // value text. No value when a numeric column gets a text that is not a number.
    static std::optional<Value> bindValue(const std::string& declaredType, const Value& value);

    // The database file used by every store operation: the override when set,
    // else AppContext::instance().dbPath().
    static std::string databasePath();
    // Points the store at another file (tests, benchmarks, tools); nullopt restores
    // the default. Call before threads use the store.
    static void setDatabasePath(std::optional<std::string> path);
};

}  // namespace ostrel
