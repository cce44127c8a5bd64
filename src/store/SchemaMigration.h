#pragma once
// Schema versions of bin/data.db. PRAGMA user_version holds the number of the
// last migration (store/migrations/NNNN-what.sql) that the file has had; start-up
// brings an older file to the current version in one transaction and refuses a
// file newer than this program.
// Threading: any thread; start-up runs it before any worker opens the file.

#include <string>
#include <vector>

namespace ostrel {

struct SchemaMigration {
    int version;       // the file's user_version after this step
    std::string name;  // file name without ".sql", e.g. "0001-alarm-event"
    std::string sql;   // statements without BEGIN/COMMIT
};

// The migrations built into the program, in order (1, 2, ...).
const std::vector<SchemaMigration>& schemaMigrations();
// The version that this program reads and writes: the last migration's number.
int currentSchemaVersion();

struct MigrationResult {
    bool ok = false;
    int fromVersion = 0;               // the file's version before
    int toVersion = 0;                 // the file's version after (== from when none ran)
    std::vector<std::string> applied;  // names of the migrations run
    std::string error;                 // why not, when !ok
};

// Brings the file at `path` to the last version of `migrations`: every step
// newer than the file's user_version runs in one IMMEDIATE transaction, then
// user_version is set; any failure rolls all of it back. A missing file is not
// created; a file newer than the list is left alone and refused.
MigrationResult migrateSchema(const std::string& path,
                              const std::vector<SchemaMigration>& migrations = schemaMigrations());

// The user_version of the file, or -1 (with `error`) when it cannot be read.
int schemaVersionOf(const std::string& path, std::string* error = nullptr);

}  // namespace ostrel
