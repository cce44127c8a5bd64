// The processing thread as start-up runs it: a detached background thread named
// "handleData" that closes fulfilled upgrade notices and then works off the
// queue with its real 0.5 s passes.

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/Config.h"
#include "processing/handleDataThread.h"
#include "store/DBUtil.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

using ostrel::test::waitUntil;

using namespace ostrel;

namespace {

std::set<std::string> threadNames() {
    std::set<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

int64_t count(const std::string& sql) {
    Records rows = DBUtil::executeQuery(sql);
    return rows.empty() ? -1 : rows.front().begin()->second.asInt();
}

// The thread runs until the process ends, so everything it uses stays alive.
TEST(ProcessingThreadStart, RunsDetachedAndWorksOffTheQueue) {
    ASSERT_FALSE(test::builtDatabasePath().empty());
    auto* install = new test::TestInstall;
    const std::string version = install->config().text("DEFAULT", "version").value_or("");
    ASSERT_TRUE(DBUtil::insertOrUpdateOne(
        "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
        "create_time, creator_id) VALUES (7, '0a1b2c3d4e5f', 's4', 'velmora_back', ?, '1', 1, 1)",
        {Value(version)}));
    for (int i = 0; i < 3; ++i)
        install->dataQueue().put(
            Record{{"uri", "test2"}, {"content", std::to_string(i)}, {"time", i}});

    auto* proc = new handleDataThread(&install->config(), &install->dataQueue(),
                                      &install->commandQueue(), "handleData");
    ASSERT_TRUE(proc->start());
    EXPECT_FALSE(proc->start()) << "a second start must be refused";
    EXPECT_NE(install->errorLogText().find("was started before"), std::string::npos);

    EXPECT_TRUE(waitUntil([] { return threadNames().count("handleData") == 1; }, 5000, 20));
    EXPECT_TRUE(waitUntil(
        [] { return count("SELECT COUNT(*) FROM device_config_log WHERE status = '3'") == 1; },
        5000, 20));
    EXPECT_TRUE(
        waitUntil([&] { return count("SELECT COUNT(*) FROM test2_data") == 3; }, 10000, 20));
    EXPECT_TRUE(install->dataQueue().empty());
}

}  // namespace

// The detached thread must not meet the static destructors at exit.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::_Exit(result);
}
