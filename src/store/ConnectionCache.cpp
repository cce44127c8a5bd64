#include "store/ConnectionCache.h"

#include <sys/stat.h>

#include <atomic>

namespace ostrel {

namespace {

std::atomic<bool> g_keep{true};

struct Kept {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<SqliteConnection> connection;
};

thread_local Kept t_kept[2];

}  // namespace

std::shared_ptr<SqliteConnection> ConnectionCache::acquire(const std::string& path, User user,
                                                           std::string* error) {
    // A missing file fails every operation without anything being created,
    // also when this thread still holds a connection to the old file.
    struct stat st {};
    Kept& kept = t_kept[user == User::Store ? 0 : 1];
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (kept.path == path) SqliteConnection::abandon(kept.connection);
        kept = Kept{};
        if (error) *error = "unable to open database file " + path + ": no such file";
        return nullptr;
    }
    const bool samePath = kept.connection && kept.path == path;
    const bool sameFile = samePath && kept.device == st.st_dev && kept.inode == st.st_ino;
    if (g_keep.load() && sameFile) return kept.connection;

    if (samePath && !sameFile) SqliteConnection::abandon(kept.connection);
    kept = Kept{};
    std::shared_ptr<SqliteConnection> conn = SqliteConnection::open(path, error);
    if (conn && g_keep.load()) {
        kept.path = path;
        kept.device = st.st_dev;
        kept.inode = st.st_ino;
        kept.connection = conn;
    }
    return conn;
}

void ConnectionCache::setKeepConnections(bool keep) { g_keep.store(keep); }

bool ConnectionCache::keepConnections() { return g_keep.load(); }

void ConnectionCache::releaseThreadConnections() {
    for (Kept& k : t_kept) k = Kept{};
}

}  // namespace ostrel
