#pragma once
// Fixture for the store tests: a temporary installation with the database
// built from the shipped SQL, a manual clock, and direct access to the file
// through a connection of the test's own (never the code under test).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Value.h"
#include "support/ManualClock.h"
#include "support/TestEnv.h"

namespace ostrel::test {

class StoreTest : public ::testing::Test {
protected:
    // 2024-03-01 00:00:00 UTC.
    static constexpr int64_t kNow = 1709251200;

    void SetUp() override;
    void TearDown() override;

    TestInstall& install() { return *install_; }
    ManualClock& clock() { return *clock_; }
    std::string dbPath() const { return install_->dbPath(); }

    // Direct reads and writes; a failing statement fails the test.
    Records rows(const std::string& sql, const List& params = {});
    void exec(const std::string& sql, const List& params = {});
    Value scalar(const std::string& sql, const List& params = {});

    // Error-log lines written since the last call (or since set-up).
    std::vector<std::string> newLogLines();

    // One realtime_data row with the given columns.
    void addDevice(const std::string& productId, const Record& columns = {});
    // One pending device_config_log entry; returns its id.
    int64_t addPending(const std::string& productId, const std::string& uri,
                       const std::string& colName, const std::string& val,
                       const std::string& status = "1");

private:
    std::unique_ptr<TestInstall> install_;
    std::shared_ptr<ManualClock> clock_;
    size_t logSeen_ = 0;
};

}  // namespace ostrel::test
