#include "store/ConnectionCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/ErrorLog.h"
#include "platform/FileSystem.h"

namespace ostrel {

namespace {

// A file's identity, none when no regular file is there.
using FileId = std::optional<platform::FileIdentity>;

// Runs before every store operation: the identity alone, since asking for the
// WAL's times would cost each commit an inode write (see regularFileIdentity).
FileId idOf(const std::string& path) { return platform::regularFileIdentity(path); }

std::string describe(const FileId& id) {
    if (!id) return "missing";
    return "device " + std::to_string(id->device) + " inode " + std::to_string(id->inode);
}

// What this process has open on one database path.
struct PathState {
    int open = 0;  // live connections opened through acquire
    FileId db;     // the file they opened
    bool walKnown = false;
    FileId wal;  // its WAL, once a connection has opened it
};

struct Slot {
    std::string path;
    std::shared_ptr<SqliteConnection> connection;
};

struct ThreadSlots;

// Never destroyed: detached threads may still use the store while the
// process ends.
struct Shared {
    // Held shared by every operation in flight, exclusively while the files
    // are switched.
    std::shared_timed_mutex files;
    std::mutex state;  // everything below
    std::map<std::string, PathState> paths;
    std::vector<ThreadSlots*> threads;
    std::atomic<uint64_t> switches{0};
};

Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

std::atomic<bool> g_keep{true};
std::atomic<bool> g_checks{true};

struct ThreadSlots {
    Slot slot[2];
    ThreadSlots() {
        std::lock_guard<std::mutex> lock(shared().state);
        shared().threads.push_back(this);
    }
    ~ThreadSlots() {
        std::vector<std::shared_ptr<SqliteConnection>> closing;
        {
            std::lock_guard<std::mutex> lock(shared().state);
            auto& t = shared().threads;
            t.erase(std::remove(t.begin(), t.end(), this), t.end());
            for (Slot& s : slot) closing.push_back(std::move(s.connection));
        }
        // The connections close here, outside the lock (their deleters take it).
    }
};

ThreadSlots& threadSlots() {
    thread_local ThreadSlots slots;
    return slots;
}

// Operations of this thread in flight (an acquire inside another one).
thread_local int t_depth = 0;

// Keeps the shared hold on the files (when it took one) for as long as the
// caller holds the connection.
struct Hold {
    std::shared_ptr<SqliteConnection> connection;
    std::shared_lock<std::shared_timed_mutex> files;
    Hold() { ++t_depth; }
    ~Hold() { --t_depth; }
};

std::shared_ptr<SqliteConnection> held(std::shared_ptr<SqliteConnection> conn,
                                       std::shared_lock<std::shared_timed_mutex> files) {
    auto hold = std::make_shared<Hold>();
    hold->connection = std::move(conn);
    hold->files = std::move(files);
    SqliteConnection* raw = hold->connection.get();
    return std::shared_ptr<SqliteConnection>(hold, raw);
}

// Opens a connection counted in its path's state; the count drops when the
// last holder lets it go.
std::shared_ptr<SqliteConnection> openCounted(const std::string& path, std::string* error) {
    std::unique_ptr<SqliteConnection> opened = SqliteConnection::open(path, error);
    if (!opened) return nullptr;
    // Opening the WAL now lets its identity be taken before any write.
    opened->readHeader(nullptr);
    const FileId db = idOf(path);
    const FileId wal = idOf(path + "-wal");
    {
        std::lock_guard<std::mutex> lock(shared().state);
        PathState& ps = shared().paths[path];
        if (ps.open == 0) {
            ps.db = db;
            ps.walKnown = false;
        }
        ++ps.open;
        if (!ps.walKnown && wal && db == ps.db) {
            ps.walKnown = true;
            ps.wal = wal;
        }
    }
    return std::shared_ptr<SqliteConnection>(opened.release(), [path](SqliteConnection* c) {
        // Closing under the lock keeps the count true for a check that would
        // otherwise see the WAL that this last close deletes as removed.
        std::lock_guard<std::mutex> lock(shared().state);
        delete c;
        PathState& ps = shared().paths[path];
        if (--ps.open <= 0) {
            ps.open = 0;
            ps.walKnown = false;
        }
    });
}

enum class Change { None, Missing, Database, Wal };

// Compares the files at `path` with what the open connections use.
Change inspect(const std::string& path, FileId* dbNow, FileId* walNow) {
    std::lock_guard<std::mutex> lock(shared().state);
    if (!g_checks.load(std::memory_order_relaxed)) return Change::None;
    *dbNow = idOf(path);
    if (!*dbNow) return Change::Missing;
    PathState& ps = shared().paths[path];
    if (ps.open == 0) return Change::None;
    if (*dbNow != ps.db) return Change::Database;
    if (!ps.walKnown) return Change::None;
    *walNow = idOf(path + "-wal");
    return *walNow != ps.wal ? Change::Wal : Change::None;
}

// Closes every kept connection on `path` with no operation in flight, after
// checkpointing a lost WAL's content through one of them, and logs the change.
void switchFiles(const std::string& path) {
    Shared& s = shared();
    std::unique_lock<std::shared_timed_mutex> files(s.files, std::defer_lock);
    if (!files.try_lock_for(std::chrono::seconds(10))) {
        OSTREL_ERROR3(
            "database files changed under the program, but a store operation has held "
            "them for 10 s; the old connections stay until the next operation: " +
            path);
        return;
    }
    FileId db, wal;
    const Change change = inspect(path, &db, &wal);
    if (change != Change::Database && change != Change::Wal) return;  // another thread did it

    std::vector<std::shared_ptr<SqliteConnection>> closing;
    PathState before;
    {
        std::lock_guard<std::mutex> lock(s.state);
        before = s.paths[path];
        for (ThreadSlots* t : s.threads)
            for (Slot& slot : t->slot)
                if (slot.connection && slot.path == path)
                    closing.push_back(std::move(slot.connection));
    }
    std::string salvage;
    if (change == Change::Wal && !closing.empty()) {
        // The kept connections still hold the removed WAL open: what it has
        // beyond data.db goes into data.db now, or the next start loses it.
        int frames = 0, copied = 0;
        std::string error;
        if (closing.front()->checkpoint(SqliteConnection::Checkpoint::Truncate, &frames, &copied,
                                        &error))
            salvage = "; " + std::to_string(copied) + " of " + std::to_string(frames) +
                      " frames of the old WAL checkpointed into data.db";
        else
            salvage = "; the old WAL could not be checkpointed: " + error;
    }
    const size_t count = closing.size();
    closing.clear();
    if (change == Change::Database && before.walKnown && idOf(path + "-wal") == before.wal) {
        // SQLite leaves the WAL of a database file that has moved when its
        // last connection closes; left there it would be applied to the new
        // file. A WAL that came with the new file has another inode and stays.
        bool gone = false;
        {
            std::lock_guard<std::mutex> lock(s.state);
            gone = s.paths[path].open == 0 && std::remove((path + "-wal").c_str()) == 0;
        }
        salvage = gone ? "; the old file's WAL removed" : "; the old file's WAL is still in use";
    }
    {
        std::lock_guard<std::mutex> lock(s.state);
        PathState& ps = s.paths[path];
        // Connections held beyond their operation cannot be closed here; the
        // new files are what later operations compare against.
        ps.db = db;
        ps.walKnown = false;
    }
    s.switches.fetch_add(1);
    const std::string what =
        change == Change::Database
            ? "data.db was replaced (" + describe(before.db) + ", now " + describe(db) + ")"
            : "data.db-wal was removed or replaced (" + describe(before.wal) + ", now " +
                  describe(wal) + ")";
    OSTREL_ERROR3(
        "database files changed under the program: " + what + "; " + std::to_string(count) +
        " kept connections closed and reopened on the files there now" + salvage + ": " + path);
}

}  // namespace

std::shared_ptr<SqliteConnection> ConnectionCache::acquire(const std::string& path, User user,
                                                           std::string* error) {
    Slot& slot = threadSlots().slot[user == User::Store ? 0 : 1];
    const bool keep = g_keep.load();
    if (t_depth > 0) {
        // Inside an operation of this thread: its files stay as they are.
        if (!idOf(path)) {
            if (error) *error = "unable to open database file " + path + ": no such file";
            return nullptr;
        }
        if (keep && slot.connection && slot.path == path) return held(slot.connection, {});
        std::shared_ptr<SqliteConnection> conn = openCounted(path, error);
        return conn ? held(std::move(conn), {}) : nullptr;
    }

    std::shared_lock<std::shared_timed_mutex> files(shared().files);
    for (int attempt = 0;; ++attempt) {
        FileId db, wal;
        const Change change = inspect(path, &db, &wal);
        if (change == Change::Missing) {
            // A missing file fails every operation without anything being created.
            if (error) *error = "unable to open database file " + path + ": no such file";
            return nullptr;
        }
        if (change == Change::None || attempt == 2) break;
        files.unlock();
        switchFiles(path);
        files.lock();
    }
    if (keep && slot.connection && slot.path == path)
        return held(slot.connection, std::move(files));
    std::shared_ptr<SqliteConnection> conn = openCounted(path, error);
    if (!conn) return nullptr;
    if (keep) {
        // A connection to another path (tests, tools) is let go here.
        std::shared_ptr<SqliteConnection> previous;
        {
            std::lock_guard<std::mutex> lock(shared().state);
            previous = std::move(slot.connection);
            slot.path = path;
            slot.connection = conn;
        }
    }
    return held(std::move(conn), std::move(files));
}

void ConnectionCache::setKeepConnections(bool keep) { g_keep.store(keep); }

bool ConnectionCache::keepConnections() { return g_keep.load(); }

void ConnectionCache::releaseThreadConnections() {
    std::vector<std::shared_ptr<SqliteConnection>> closing;
    ThreadSlots& mine = threadSlots();  // registers itself under the lock on first use
    {
        std::lock_guard<std::mutex> lock(shared().state);
        for (Slot& s : mine.slot) {
            closing.push_back(std::move(s.connection));
            s.path.clear();
        }
    }
}

bool ConnectionCache::checkpoint(const std::string& path, std::string* error) {
    std::shared_ptr<SqliteConnection> conn = acquire(path, User::Store, error);
    if (!conn) return false;
    int frames = 0, copied = 0;
    return conn->checkpoint(SqliteConnection::Checkpoint::Passive, &frames, &copied, error);
}

uint64_t ConnectionCache::switchCount() { return shared().switches.load(); }

void ConnectionCache::setFileChecks(bool on) { g_checks.store(on); }

}  // namespace ostrel
