#pragma once
// Hands out the connection for one store operation: either a fresh one per
// operation or one kept per thread and per user (store helpers, console reads).
// Kept is the default: closing the last connection checkpoints and deletes the
// WAL file, which made one report's two writes cost 2.6 to 28 ms (by disk
// load) instead of 0.3 to 0.4 ms, and a history page 0.8 ms instead of 0.17 ms
// (bench/store). Statements never outlive their operation, so a kept
// connection holds no lock and no snapshot between operations.
//
// Every acquire at the outermost level checks the files first: device and
// inode of data.db, and of data.db-wal while connections are open on it. A
// file replaced or removed under the program (a backup copied in, the WAL
// deleted) is found before the next statement: every kept connection of every
// thread is closed (what the lost WAL still held is checkpointed into data.db
// first), the change is logged once, and the next operations open the files
// that are there now. Hold what acquire returns for one operation or one
// transaction, never longer: it keeps the files from being switched meanwhile.
// Whatever is cached per connection (prepared statements, column types) must
// live inside the SqliteConnection, so it goes with the connection.
// Threading: any thread; what acquire returns never leaves its thread.

#include <cstdint>
#include <memory>
#include <string>

#include "store/SqliteConnection.h"

namespace ostrel {

class ConnectionCache {
public:
    // Which caller owns the kept connection: the console's reads never share
    // a connection with the workers' helpers.
    enum class User { Store, Console };

    // The connection for `path`; null (with `error`) when the file is missing
    // or cannot be opened.
    static std::shared_ptr<SqliteConnection> acquire(const std::string& path, User user,
                                                     std::string* error);

    // Keeping is on by default; off opens and closes one connection per operation.
    static void setKeepConnections(bool keep);
    static bool keepConnections();
    // Closes this thread's kept connections (tests that replace files).
    static void releaseThreadConnections();

    // A passive checkpoint of `path` through this thread's store connection:
    // copies what the WAL holds into the database file without waiting for
    // readers or writers. False (with `error`) when it could not run.
    static bool checkpoint(const std::string& path, std::string* error = nullptr);

    // How often the files were found changed and the connections reopened.
    static uint64_t switchCount();
    // The file checks are on by default; benchmarks turn them off to weigh them.
    static void setFileChecks(bool on);
};

}  // namespace ostrel
