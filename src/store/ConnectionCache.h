#pragma once
// Hands out the connection for one store operation: either a fresh one per
// operation or one kept per thread and per user (store helpers, console reads).
// A kept connection is dropped when its file disappears or is replaced.
// Kept is the default: closing the last connection checkpoints and deletes the
// WAL file, which made one report's two writes cost 2.6 to 28 ms (by disk
// load) instead of 0.3 to 0.4 ms, and a history page 0.8 ms instead of 0.17 ms
// (bench/store). Statements never outlive their operation, so a kept
// connection holds no lock and no snapshot between operations.
// Threading: any thread; kept connections never leave their thread.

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
};

}  // namespace ostrel
