#include <gtest/gtest.h>

#include <cstring>

#include "app/Startup.h"
#include "core/Config.h"
#include "ostrel_version.h"
#include "platform/HardwareAddress.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readFile;
using ostrel::test::TestInstall;
using ostrel::test::writeFile;

TEST(Startup, BaseDirectoryIsTheProgramsFolder) {
    EXPECT_EQ(baseDirectoryOf("/opt/ostrel/ostrel-cloud"), "/opt/ostrel");
    EXPECT_EQ(baseDirectoryOf("/opt/ostrel/./bin/../ostrel-cloud"), "/opt/ostrel");
}

TEST(Startup, HardwareAddressText) {
    EXPECT_EQ(platform::formatHardwareAddress(0x00E04C6812ABull), "00e04c6812ab");
    EXPECT_EQ(platform::formatHardwareAddress(0x1ull), "000000000001");
    for (int i = 0; i < 20; ++i) {
        uint64_t r = platform::randomMulticastAddress();
        EXPECT_LT(r, 1ull << 48);
        EXPECT_TRUE(r & (1ull << 40)) << std::hex << r;  // multicast bit of the first octet
    }
    std::string text = platform::hardwareAddressText();
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Startup, RefreshesTheFileOncePerStart) {
    TestInstall install(false);
    // Pretend the last run ended with pop-ups open and on this very PC.
    Config seed;
    ASSERT_TRUE(seed.load(install.configPath()));
    std::string mac = platform::hardwareAddressText();
    ASSERT_TRUE(seed.set("DEFAULT", "machex", Value(mac)));
    ASSERT_TRUE(seed.set("DATA", "alarm_alert_number", Value("2011,2012")));
    ASSERT_TRUE(seed.set("SYSINFO", "start_time", Value(5)));
    ASSERT_TRUE(seed.save());

    SharedState state;
    std::string error;
    ASSERT_TRUE(prepareSharedState(install.base(), state, &error)) << error;
    Config after;
    ASSERT_TRUE(after.load(install.configPath()));
    if (platform::readHardwareAddress()) {
        EXPECT_EQ(after.text("DEFAULT", "machex"), mac);
    }
    EXPECT_EQ(after.text("DATA", "alarm_alert_number"), "");
    EXPECT_EQ(after.text("DEFAULT", "base_dir_info"), install.base());
    auto started = after.integer("SYSINFO", "start_time");
    ASSERT_TRUE(started);
    EXPECT_GT(*started, 1700000000);
    // Comments of the shipped file survive the write-back.
    EXPECT_NE(readFile(install.configPath()).find("# Serial port of the LoRa gateway"),
              std::string::npos);
    EXPECT_NE(readFile(install.base() + "/log/data.log")
                  .find(" ==== first start and the version is " OSTREL_VERSION "\n"),
              std::string::npos);
    EXPECT_EQ(AppContext::instance().config, &state.config);
}

TEST(Startup, MissingKeysAndBadLogSettingsFail) {
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {
        {"machex = 000000000000\n", ""},
        {"[DATA]\n", "[DATAX]\n"},
        {"time_unit = D\n", ""},
        {"interval = 7\n", "interval = seven\n"},
        {"time_unit = D\n", "time_unit = W\n"},
    };
    for (const auto& c : cases) {
        TestInstall install(false);
        std::string text = readFile(install.configPath());
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        ASSERT_TRUE(writeFile(install.configPath(), text));
        SharedState state;
        std::string error;
        EXPECT_FALSE(prepareSharedState(install.base(), state, &error)) << c.from;
        EXPECT_FALSE(error.empty());
    }
}

// The keys start-up writes need not be in the installed file.
TEST(Startup, CreatesTheKeysItWritesWhenMissing) {
    TestInstall install(false);
    std::string text = readFile(install.configPath());
    for (const char* line :
         {"base_dir_info = \"\"\n", "alarm_alert_number = \"\"\n", "start_time = 0\n"}) {
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text.erase(at, std::strlen(line));
    }
    ASSERT_TRUE(writeFile(install.configPath(), text));
    SharedState state;
    std::string error;
    ASSERT_TRUE(prepareSharedState(install.base(), state, &error)) << error;
    Config after;
    ASSERT_TRUE(after.load(install.configPath()));
    EXPECT_EQ(after.text("DEFAULT", "base_dir_info"), install.base());
    EXPECT_EQ(after.text("DATA", "alarm_alert_number"), "");
    EXPECT_TRUE(after.integer("SYSINFO", "start_time"));
}
