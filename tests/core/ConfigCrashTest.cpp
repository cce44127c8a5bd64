// A process killed in the middle of write-backs never leaves a broken file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/Config.h"
#include "support/TestEnv.h"

using namespace ostrel;

TEST(ConfigCrash, KilledDuringWriteBacksTheFileIsWhole) {
    ostrel::test::TempDir dir;
    const std::string path = dir.path() + "/config.ini";
    ASSERT_TRUE(
        ostrel::test::writeFile(path, ostrel::test::readFile(ostrel::test::shippedConfigPath())));
    Config reference;
    ASSERT_TRUE(reference.load(path));

    std::mt19937 rng(7);
    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Config c;
            if (!c.load(path)) ::_exit(2);
            for (long i = 0;; ++i) {
                // Long values make each write-back take a measurable time.
                c.setAndSave("DATA", "alarm_alert_number",
                             Value(std::string(static_cast<size_t>(i % 5000), '7') + ",1"));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        Config after;
        std::string why;
        ASSERT_TRUE(after.load(path, &why)) << why;
        for (const char* key : {"machex", "time_unit", "interval", "version", "temperature_model"})
            EXPECT_TRUE(after.hasKey("DEFAULT", key)) << key << " after round " << round;
        EXPECT_EQ(after.text("SERVER", "serial_port"), reference.text("SERVER", "serial_port"));
        auto alarms = after.value("DATA", "alarm_alert_number");
        ASSERT_TRUE(alarms);
        EXPECT_TRUE(alarms->isText());
    }
}
