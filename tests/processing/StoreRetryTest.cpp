// The reports kept for a full disk: bounded with the oldest dropped first (and
// said so in the log), handled again in arrival order, only when due, and
// dropped from memory only once handled without a full disk.
#include <gtest/gtest.h>

#include <vector>

#include "core/Value.h"
#include "processing/StoreRetry.h"
#include "store/DiskSpace.h"
#include "support/TestEnv.h"

using namespace ostrel;

namespace {

// A store stand-in: reports fail as on a full disk while `full` is set.
struct Store {
    bool full = true;
    std::vector<long long> stored;
    StoreRetry::Dispatch dispatch() {
        return [this](Record r) {
            if (full) {
                diskspace::noteFull();
                return;
            }
            diskspace::noteWritten();
            stored.push_back(r.get("n").asInt());
        };
    }
};

Record numbered(long long n) { return Record{{"n", n}}; }

}  // namespace

TEST(StoreRetry, KeepsAtMostItsBoundOldestFirstAndHandlesThemInOrderOnceDue) {
    test::TestInstall install;  // the error log
    Store store;
    StoreRetry retry;
    const size_t total = StoreRetry::maxKept + 5;
    int64_t now = 1000;
    for (size_t i = 0; i < total; ++i)
        retry.handle(numbered(static_cast<long long>(i)), store.dispatch(), now);
    EXPECT_EQ(retry.kept(), StoreRetry::maxKept);
    const std::string log = install.errorLogText();
    EXPECT_NE(log.find("reports are kept in memory"), std::string::npos) << log;
    // The first drop is logged; the next ones wait for the minute.
    const size_t drop = log.find("kept reports dropped so far, the oldest first");
    EXPECT_NE(drop, std::string::npos) << log;
    EXPECT_EQ(log.find("kept reports dropped so far", drop + 1), std::string::npos) << log;

    // Still full: an attempt before retrySeconds changes nothing, one after
    // keeps all of them.
    store.full = false;
    diskspace::noteFull();  // nobody has written yet
    retry.retryDue(store.dispatch(), now + StoreRetry::retrySeconds - 1);
    EXPECT_TRUE(store.stored.empty()) << "retried before it was due";
    store.full = true;
    retry.retryDue(store.dispatch(), now + StoreRetry::retrySeconds);
    EXPECT_EQ(retry.kept(), StoreRetry::maxKept);

    // Room again, and a write of someone else succeeded: handled at once, in order.
    store.full = false;
    diskspace::noteWritten();
    retry.retryDue(store.dispatch(), now + StoreRetry::retrySeconds + 1);
    EXPECT_EQ(retry.kept(), 0u);
    ASSERT_EQ(store.stored.size(), StoreRetry::maxKept);
    for (size_t i = 0; i < store.stored.size(); ++i)
        EXPECT_EQ(store.stored[i], static_cast<long long>(i + 5));
    EXPECT_NE(install.errorLogText().find("the database can write again: " + std::to_string(total) +
                                          " kept reports handled, 5 of them had been dropped"),
              std::string::npos);

    // A report stored at the first try is not kept.
    retry.handle(numbered(99), store.dispatch(), now + 20);
    EXPECT_EQ(retry.kept(), 0u);
    EXPECT_EQ(store.stored.back(), 99);
}
