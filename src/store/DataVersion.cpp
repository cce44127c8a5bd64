#include "store/DataVersion.h"

#include "platform/FileSystem.h"

namespace ostrel {

DataVersion::~DataVersion() { close(); }

void DataVersion::close() {
    if (stmt_) sqlite3_finalize(stmt_);
    if (db_) sqlite3_close(db_);
    stmt_ = nullptr;
    db_ = nullptr;
}

std::optional<DataVersion::Token> DataVersion::current(const std::string& path) {
    const std::optional<platform::FileIdentity> file = platform::regularFileIdentity(path);
    if (!file) {
        close();
        return std::nullopt;
    }
    const uint64_t device = file->device;
    const uint64_t inode = file->inode;
    if (!db_ || path != path_ || device != device_ || inode != inode_) {
        close();
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &stmt_, nullptr) != SQLITE_OK) {
            close();
            return std::nullopt;
        }
        path_ = path;
        device_ = device;
        inode_ = inode;
        ++opened_;
    }
    std::optional<Token> token;
    if (sqlite3_step(stmt_) == SQLITE_ROW)
        token = Token{device, inode, static_cast<int64_t>(sqlite3_column_int64(stmt_, 0)), opened_};
    sqlite3_reset(stmt_);
    if (!token) close();
    return token;
}

}  // namespace ostrel
