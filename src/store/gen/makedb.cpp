// Builds the installed database file from the SQL text files, in one
// transaction, and leaves it in WAL journal mode.
// Usage: ostrel-makedb OUTPUT SQL_FILE...

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool exec(sqlite3* db, const std::string& sql, const std::string& what) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    std::fprintf(stderr, "ostrel-makedb: %s: %s\n", what.c_str(), msg ? msg : "failed");
    sqlite3_free(msg);
    return false;
}

bool readText(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ostrel-makedb OUTPUT SQL_FILE...\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((tmp + suffix).c_str());

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "ostrel-makedb: cannot create %s: %s\n", tmp.c_str(),
                     sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    bool ok = exec(db, "PRAGMA journal_mode = WAL", "journal mode") && exec(db, "BEGIN", "begin");
    for (int i = 2; ok && i < argc; ++i) {
        std::string sql;
        if (!readText(argv[i], &sql)) {
            std::fprintf(stderr, "ostrel-makedb: cannot read %s\n", argv[i]);
            ok = false;
            break;
        }
        ok = exec(db, sql, argv[i]);
    }
    ok = ok && exec(db, "COMMIT", "commit");
    // Closing the last connection checkpoints and removes the -wal file; the
    // file header keeps WAL mode for every later connection.
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        return 1;
    }
    for (const char* suffix : {"-wal", "-shm"}) std::remove((out + suffix).c_str());
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "ostrel-makedb: cannot move %s to %s\n", tmp.c_str(), out.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
