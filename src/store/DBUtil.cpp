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

namespace {

std::mutex g_pathMutex;
std::optional<std::string> g_pathOverride;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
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

Records DBUtil::executeQuery(const std::string& sql, const Params& params) {
    try {
        std::string error;
        auto conn = ConnectionCache::acquire(databasePath(), ConnectionCache::User::Store, &error);
        if (!conn) {
            OSTREL_ERROR3(error);
            return {};
        }
        std::optional<Records> rows = conn->run(sql, params, &error);
        if (!rows) {
            OSTREL_ERROR3(error);
            return {};
        }
        return std::move(*rows);
    } catch (...) {
        OSTREL_ERROR3(ErrorLog::describe(std::current_exception()));
        return {};
    }
}

bool DBUtil::insertOrUpdateOne(const std::string& sql, const Params& params) {
    try {
        std::string error;
        auto conn = ConnectionCache::acquire(databasePath(), ConnectionCache::User::Store, &error);
        if (!conn) {
            OSTREL_ERROR3(error);
            return false;
        }
        if (!conn->run(sql, params, &error)) {
            OSTREL_ERROR3(error);
            return false;
        }
        return true;
    } catch (...) {
        OSTREL_ERROR3(ErrorLog::describe(std::current_exception()));
        return false;
    }
}

std::optional<ColumnTypes> DBUtil::columnTypes(const std::string& table) {
    try {
        std::string error;
        auto conn = ConnectionCache::acquire(databasePath(), ConnectionCache::User::Store, &error);
        if (!conn) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        // The table-valued form takes the name as a bound value.
        std::optional<Records> rows =
            conn->run("SELECT name, type FROM pragma_table_info(?)", {Value(table)}, &error);
        if (!rows) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        if (rows->empty()) {
            OSTREL_ERROR3("no such table: " + table);
            return std::nullopt;
        }
        ColumnTypes types;
        for (const Record& r : *rows) types[r.get("name").toText()] = r.get("type").toText();
        return types;
    } catch (...) {
        OSTREL_ERROR3(ErrorLog::describe(std::current_exception()));
        return std::nullopt;
    }
}

bool DBUtil::isNumericType(const std::string& declaredType) {
    const std::string t = lower(declaredType);
    return t == "int2" || t == "int4" || t == "int8" || t == "real" || t == "float";
}

std::optional<Value> DBUtil::bindValue(const std::string& declaredType, const Value& value) {
    if (value.isNull()) return Value();
    if (!isNumericType(declaredType)) return Value(value.toText());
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
