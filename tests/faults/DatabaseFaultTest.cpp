// The database file under faults: held by another connection beyond the busy
// time-out, missing, read-only, or not a database. Store calls give their
// failure value and log it, a report on top of them is handled without a
// crash, and the file is never replaced or altered by the failing side.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Frames.h"
#include "ImmutableFile.h"
#include "core/Value.h"
#include "link/TelemetryDecoder.h"
#include "processing/handleDataThread.h"
#include "store/Checkpointer.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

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
    EXPECT_TRUE(TelemetryDecoder::decode(payload, r, &error)) << error;
    return r;
}

long long historyRows(const std::string& pid, long long time) {
    Records r =
        DBUtil::executeQuery("SELECT count(*) AS n FROM his_data WHERE product_id = ? AND time = ?",
                             {Value(pid), Value(time)});
    return r.empty() ? -1 : r.front().get("n").asInt();
}

std::string fileBytes(const std::string& path) { return readFile(path); }

// A second connection holding the write lock, as another program would.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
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
    void SetUp() override {
        ASSERT_FALSE(builtDatabasePath().empty()) << "the database is not built";
    }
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
    EXPECT_NE(log.find("database is locked"), std::string::npos)
        << "the locked write was not logged";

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
            "INSERT INTO realtime_data (product_id, device_name) VALUES (?, ?)",
            {Value("20815"), Value("T1")}));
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
        Records rows = DBUtil::executeQuery(
            "SELECT product_id FROM realtime_data WHERE product_id = ?", {Value("20815")});
        EXPECT_EQ(rows.size(), c.rowsReadable ? 1u : 0u);
        if (!c.rowsReadable) {
            EXPECT_GE(install_.errorLogLines(), lines + 3) << "failed read not logged";
        }

        lines = install_.errorLogLines();
        EXPECT_FALSE(DBUtil::insertOrUpdateOne(
            "UPDATE realtime_data SET device_name = ? WHERE product_id = ?",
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

namespace {

// Rows of his_data at these times, read from a copy of the files as they are
// on disk now (data.db with its WAL, no shared index): what a start after a
// kill -9 would find.
long long rowsAfterCrash(const std::string& db, const std::vector<long long>& times) {
    TempDir snapshot;
    const std::string copy = snapshot.path() + "/data.db";
    fs::copy_file(db, copy);
    if (fs::exists(db + "-wal")) fs::copy_file(db + "-wal", copy + "-wal");
    long long found = 0;
    for (long long t : times) {
        std::optional<Records> r =
            selectRows(copy, "SELECT count(*) AS n FROM his_data WHERE time = ?", {Value(t)});
        if (r && !r->empty()) found += r->front().get("n").asInt();
    }
    return found;
}

std::string integrity(const std::string& db) {
    std::optional<Records> r = selectRows(db, "PRAGMA integrity_check");
    return r && !r->empty() ? r->front().begin()->second.toText() : "<unreadable>";
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads on a thread of its own, as the console does, until told to stop;
// counts the reads that failed.
class Reader {
public:
    Reader()
        : thread_([this] {
              for (int i = 0; i < 20000 && !stop_; ++i) {
                  std::optional<Records> r =
                      SQLConn::executeQuery("SELECT count(*) AS n FROM his_data");
                  ++reads_;
                  if (!r || r->empty()) ++failed_;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Reader() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int failed() const { return failed_; }
    int reads() const { return reads_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> failed_{0}, reads_{0};
    std::thread thread_;
};

}  // namespace

// The WAL deleted while the program runs: the connections would go on writing
// into the deleted file, and a restart would find none of it. The next store
// operation finds it gone, puts what the old WAL held into data.db, reopens
// every thread's connection and logs it once; what follows lands in a new WAL.
TEST_F(DatabaseFault, WalRemovedMidRunLosesNothingAfterACrash) {
    const std::string db = install_.dbPath();
    std::vector<long long> before, after;
    for (int i = 0; i < 3; ++i) {
        before.push_back(1700001000 + i * 60);
        handle(report(4711, static_cast<uint16_t>(i + 1), static_cast<uint32_t>(before.back())));
    }
    Reader reader;  // another thread with its own kept connection
    ASSERT_TRUE(waitUntil([&] { return reader.reads() > 5; }, 5000));
    ASSERT_TRUE(fs::exists(db + "-wal")) << "the reports were not in a WAL";
    const uint64_t switches = ConnectionCache::switchCount();

    fs::remove(db + "-wal");
    for (int i = 0; i < 3; ++i) {
        after.push_back(1700002000 + i * 60);
        handle(report(4711, static_cast<uint16_t>(i + 10), static_cast<uint32_t>(after.back())));
    }
    reader.stop();

    EXPECT_EQ(ConnectionCache::switchCount(), switches + 1);
    EXPECT_EQ(rowsAfterCrash(db, after), 3) << "reports stored after the WAL was removed are lost";
    EXPECT_EQ(rowsAfterCrash(db, before), 3) << "what the removed WAL held did not reach data.db";
    EXPECT_EQ(reader.failed(), 0);
    const std::string log = install_.errorLogText();
    EXPECT_EQ(occurrences(log, "data.db-wal was removed or replaced"), 1u) << log;
    EXPECT_NE(log.find("frames of the old WAL checkpointed into data.db"), std::string::npos)
        << log;
    EXPECT_EQ(integrity(db), "ok");
}

// A backup copy moved over data.db while the program runs: it goes on with the
// copy at once (no "malformed" reads, the old WAL never applied to it), logs
// the switch once, and the rows written after it are the copy's.
TEST_F(DatabaseFault, DataDbReplacedByACopyTheProgramGoesOnWithTheCopy) {
    const std::string db = install_.dbPath();
    auto stored = [&](long long t) { return historyRows("204711", t); };
    handle(report(4711, 1, 1700003000));
    handle(report(4711, 2, 1700003060));
    // data.db itself holds the reports once checkpointed: the technician's copy.
    ASSERT_TRUE(Checkpointer::checkpointNow());
    const std::string backup = install_.base() + "/bin/backup.db";
    fs::copy_file(db, backup);
    handle(report(4711, 3, 1700003120));  // only in the replaced file

    Reader reader;
    ASSERT_TRUE(waitUntil([&] { return reader.reads() > 5; }, 5000));
    const uint64_t switches = ConnectionCache::switchCount();
    fs::rename(backup, db);
    handle(report(4711, 4, 1700003180));
    ASSERT_TRUE(waitUntil([&] { return reader.reads() > 50; }, 10000));
    reader.stop();

    EXPECT_EQ(ConnectionCache::switchCount(), switches + 1);
    EXPECT_EQ(stored(1700003000), 1);
    EXPECT_EQ(stored(1700003060), 1);
    EXPECT_EQ(stored(1700003120), 0) << "a row of the replaced file shows in the copy";
    EXPECT_EQ(stored(1700003180), 1) << "the report after the switch was not stored";
    EXPECT_LE(reader.failed(), 1) << "reads failed after the switch";
    const std::string log = install_.errorLogText();
    EXPECT_EQ(occurrences(log, "data.db was replaced"), 1u) << log;
    EXPECT_EQ(log.find("malformed"), std::string::npos) << log;
    EXPECT_EQ(rowsAfterCrash(db, {1700003000, 1700003060, 1700003180}), 3);
    EXPECT_EQ(integrity(db), "ok");
}

// The checkpoint thread keeps data.db itself at most one interval behind, so a
// copy of data.db alone holds what was stored before the last interval.
TEST_F(DatabaseFault, CheckpointsKeepDataDbItselfCurrent) {
    const std::string db = install_.dbPath();
    handle(report(4711, 1, 1700004000));
    auto inMainFile = [&] {
        TempDir d;
        fs::copy_file(db, d.path() + "/data.db");  // data.db alone, no WAL
        std::optional<Records> r = selectRows(
            d.path() + "/data.db", "SELECT count(*) AS n FROM his_data WHERE time = 1700004000");
        return r && !r->empty() ? r->front().get("n").asInt() : -1;
    };
    ASSERT_EQ(inMainFile(), 0)
        << "the report was checkpointed before the test could see it in the WAL";
    const uint64_t runs = Checkpointer::runs();
    ASSERT_TRUE(Checkpointer::start(200));
    EXPECT_TRUE(waitUntil([&] { return Checkpointer::runs() >= runs + 2; }, 10000));
    Checkpointer::stop();
    EXPECT_EQ(inMainFile(), 1) << "data.db alone is behind its WAL after the checkpoints";
}
