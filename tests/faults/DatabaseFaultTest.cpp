// The database file under faults: held by another connection beyond the busy
// time-out, missing, read-only, or not a database. Store calls give their
// failure value and log it, a report on top of them is handled without a
// crash, and the file is never replaced or altered by the failing side.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Frames.h"
#include "ImmutableFile.h"
#include "core/Value.h"
#include "link/TelemetryDecoder.h"
#include "processing/handleDataThread.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// A measurement record of instrument 20<device> as the decoder makes it from the line.
Record report(uint32_t device, uint16_t cnt, uint32_t when) {
    Telemetry t;
    t.device = device;
    t.cnt = cnt;
    QByteArray payload = t.payload();
    payload.append(Be().u32(when).b);
    Record r;
    std::string error;
    EXPECT_TRUE(TelemetryDecoder::decode(payload, r, error)) << error;
    return r;
}

long long historyRows(const std::string& pid, long long time) {
    Records r = DBUtil::executeQuery("SELECT count(*) AS n FROM his_data WHERE product_id = ? AND time = ?",
                                     {Value(pid), Value(time)});
    return r.empty() ? -1 : r.front().get("n").asInt();
}

std::string fileBytes(const std::string& path) { return readFile(path); }

// A second connection holding the write lock, as another program would.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockHolder() {
        release();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }
    void release() {
        if (locked_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        locked_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

class DatabaseFault : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(builtDatabasePath().empty()) << "the database is not built"; }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- error.log\n" << install_.errorLogText();
    }
    void handle(Record r) {
        handleDataThread proc(&install_.config(), &install_.dataQueue(), &install_.commandQueue());
        proc.dispatch(std::move(r));
    }

    TestInstall install_;
};

}  // namespace

TEST_F(DatabaseFault, WriteLockHeldBeyondTheBusyTimeOutFailsLoggedAndTheNextReportIsStored) {
    // The instrument is known, so a report is one history row and one state update.
    handle(report(4711, 1, 1700000000));
    ASSERT_EQ(historyRows("204711", 1700000000), 1);

    const size_t linesBefore = install_.errorLogLines();
    {
        LockHolder other(install_.dbPath());
        ASSERT_TRUE(other.locked());
        // The holder lets go 6.5 s after the lock was taken: beyond the 5 s any
        // one statement waits, so the report's first write gives up.
        std::thread releaser([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(6500));
            other.release();
        });
        const auto started = std::chrono::steady_clock::now();
        handle(report(4711, 2, 1700000060));
        const auto waited = std::chrono::steady_clock::now() - started;
        releaser.join();
        EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "the write did not wait for the lock";
        EXPECT_LT(waited, std::chrono::seconds(60));
    }
    const std::string log = install_.errorLogText();
    EXPECT_GT(install_.errorLogLines(), linesBefore);
    EXPECT_NE(log.find("database is locked"), std::string::npos) << "the locked write was not logged";

    handle(report(4711, 3, 1700000120));
    EXPECT_EQ(historyRows("204711", 1700000120), 1) << "the report after the lock was not stored";
    EXPECT_EQ(historyRows("204711", 1700000000), 1) << "a stored row was lost";
}

TEST_F(DatabaseFault, UnusableFileReadsEmptyWritesFalseLogsEveryFailureAndStaysAsItIs) {
    enum class Kind { Missing, ReadOnly, NotADatabase };
    struct Case {
        const char* name;
        Kind kind;
        bool rowsReadable;  // a read-only file can still be read
    };
    const Case cases[] = {
        {"missing", Kind::Missing, false},
        {"read-only", Kind::ReadOnly, true},
        {"not a database", Kind::NotADatabase, false},
    };
    const std::string pristine = builtDatabasePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = install_.dbPath();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db + suffix);
        fs::copy_file(pristine, db);
        ASSERT_TRUE(DBUtil::insertOrUpdateOne(
            "INSERT INTO realtime_data (product_id, device_name) VALUES (?, ?)", {Value("20815"), Value("T1")}));
        // A checkpoint folds the row into the main file, so its bytes are the state to keep.
        ASSERT_TRUE(DBUtil::executeQuery("PRAGMA wal_checkpoint(TRUNCATE)").size() <= 1);
        // What follows opens the file afresh, as a program started on it would.
        ConnectionCache::releaseThreadConnections();
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(db + suffix);

        std::unique_ptr<ImmutableFile> readOnly;
        if (c.kind == Kind::Missing) fs::remove(db);
        if (c.kind == Kind::NotADatabase) {
            ASSERT_TRUE(writeFile(db, std::string(4096, 'x') + "not sqlite\n"));
        }
        if (c.kind == Kind::ReadOnly) {
            readOnly = std::make_unique<ImmutableFile>(db);
            ASSERT_TRUE(readOnly->ok()) << readOnly->error();
            std::cout << "read-only by " << readOnly->how() << "\n";
        }
        const std::string before = c.kind == Kind::Missing ? std::string() : fileBytes(db);

        size_t lines = install_.errorLogLines();
        Records rows = DBUtil::executeQuery("SELECT product_id FROM realtime_data WHERE product_id = ?",
                                            {Value("20815")});
        EXPECT_EQ(rows.size(), c.rowsReadable ? 1u : 0u);
        if (!c.rowsReadable) {
            EXPECT_GE(install_.errorLogLines(), lines + 3) << "failed read not logged";
        }

        lines = install_.errorLogLines();
        EXPECT_FALSE(DBUtil::insertOrUpdateOne("UPDATE realtime_data SET device_name = ? WHERE product_id = ?",
                                               {Value("T2"), Value("20815")}));
        EXPECT_GE(install_.errorLogLines(), lines + 3) << "failed write not logged";
        if (!c.rowsReadable) {
            EXPECT_FALSE(DBUtil::columnTypes("realtime_data").has_value());
        }

        // A whole report on top: every step fails where it is, nothing escapes.
        lines = install_.errorLogLines();
        EXPECT_NO_THROW(handle(report(815, 9, 1700000300)));
        EXPECT_GT(install_.errorLogLines(), lines);

        if (c.kind == Kind::Missing) {
            EXPECT_FALSE(fs::exists(db)) << "a missing database was created empty";
        } else {
            EXPECT_EQ(fileBytes(db), before) << "the file was altered";
        }
        readOnly.reset();
    }
}
