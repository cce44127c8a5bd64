#pragma once
// Direct row access to a database file for test set-up and checks, beside the
// code under test (names are the test's own constants, values are bound).
// Threading: any thread; one connection per call.

#include <optional>
#include <string>

#include "core/Value.h"

namespace ostrel::test {

// INSERT of the record's keys as columns.
bool insertRow(const std::string& dbPath, const std::string& table, const Record& row,
               std::string* error = nullptr);
// UPDATE table SET <changes> WHERE <keyColumn> = key.
bool updateRows(const std::string& dbPath, const std::string& table, const Record& changes,
                const std::string& keyColumn, const Value& key, std::string* error = nullptr);
// DELETE FROM table WHERE <keyColumn> = key.
bool deleteRows(const std::string& dbPath, const std::string& table, const std::string& keyColumn,
                const Value& key, std::string* error = nullptr);
// Any read; none on failure.
std::optional<Records> selectRows(const std::string& dbPath, const std::string& sql,
                                  const List& params = {}, std::string* error = nullptr);

}  // namespace ostrel::test
