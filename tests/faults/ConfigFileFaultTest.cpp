// The configuration file as a careless technician leaves it: grown past any
// real configuration, a link to a device that never ends, tens of thousands of
// keys. The installed program refuses the first two at once with one error
// entry and without growing, and reads the third in linear time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/Config.h"
#include "support/ChildProcess.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

class ConfigFileFault : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = dir_.path();
        fs::create_directories(base_ + "/conf");
        fs::create_directories(base_ + "/bin");
        fs::copy_file(OSTREL_PROGRAM, base_ + "/ostrel-cloud");
        fs::copy(sourceDir() + "/resources/static", base_ + "/static", fs::copy_options::recursive);
        shipped_ = readFile(shippedConfigPath());
        ASSERT_FALSE(shipped_.empty());
    }
    std::string configPath() const { return base_ + "/conf/config.ini"; }
    std::string errorLog() const { return readFile(base_ + "/log/error.log"); }

    // Runs the program to its end (bounded); its exit code, or none when it
    // was still running after `timeoutMs` and had to be killed.
    std::optional<int> run(int timeoutMs) {
        ChildProcess program;
        ChildProcess::Options o;
        o.argv = {base_ + "/ostrel-cloud"};
        o.env = {{"QT_QPA_PLATFORM", "offscreen"}};
        std::string error;
        EXPECT_TRUE(program.start(o, &error)) << error;
        std::optional<int> code = program.waitExit(timeoutMs);
        if (!code) program.kill();
        return code;
    }

    TempDir dir_;
    std::string base_;
    std::string shipped_;
};

size_t lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST_F(ConfigFileFault, OversizedFileOrDeviceIsRefusedAtLoadWithOneEntry) {
    struct Case {
        const char* name;
        std::function<void()> lay;
        const char* logged;
    } cases[] = {
        {"shipped file padded past 1 MiB",
         [&] {
             ASSERT_TRUE(
                 writeFile(configPath(), shipped_ + "\n# " + std::string(1 << 20, 'x') + "\n"));
         },
         "larger than 1 MiB"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", configPath()); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(configPath());
        fs::remove_all(base_ + "/log");
        c.lay();
        std::optional<int> code = run(15000);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_NE(*code, 0);
        const std::string log = errorLog();
        EXPECT_EQ(lines(log), 1u) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (c.name[0] == 's') {
            EXPECT_EQ(fs::file_size(configPath()), shipped_.size() + 3 + (1u << 20) + 1)
                << "the refused file was rewritten";
        }
    }
}

TEST_F(ConfigFileFault, TensOfThousandsOfKeysLoadInLinearTime) {
    // 80,000 keys under 1 MiB in the DEFAULT section, behind the shipped keys:
    // the load takes milliseconds; a quadratic duplicate check took seconds per
    // ten thousand keys. The last line repeats a key: refused by line number.
    std::string text = shipped_;
    const size_t at = text.find("[DEFAULT]");
    ASSERT_NE(at, std::string::npos);
    std::string extra;
    for (int i = 0; i < 80000; ++i) extra += "k" + std::to_string(i) + "=1\n";
    text.insert(text.find('\n', at) + 1, extra);
    ASSERT_LT(text.size(), static_cast<size_t>(Config::maxFileBytes));
    ASSERT_TRUE(writeFile(configPath(), text));

    Config config;
    std::string error;
    ASSERT_TRUE(config.load(configPath(), &error)) << error;
    EXPECT_TRUE(config.hasKey("DEFAULT", "k79999"));
    EXPECT_TRUE(config.hasKey("DEFAULT", "machex"));

    ASSERT_TRUE(writeFile(configPath(), text + "[SPARE]\nk1 = 2\n[DEFAULT2]\n"));
    ASSERT_TRUE(config.load(configPath(), &error))
        << "the same key in another section is no duplicate: " << error;
    ASSERT_TRUE(writeFile(configPath(), text + "[DEFAULT]\n"));
    EXPECT_FALSE(config.load(configPath(), &error));
    EXPECT_NE(error.find("duplicate section [DEFAULT]"), std::string::npos) << error;
    std::string dup = text;
    dup.insert(dup.find('\n', at) + 1, "k79999 = 3\n");
    ASSERT_TRUE(writeFile(configPath(), dup));
    EXPECT_FALSE(config.load(configPath(), &error));
    EXPECT_NE(error.find("duplicate key 'k79999' in [DEFAULT]"), std::string::npos) << error;

    // The program reads it and goes on to the serial port, which this
    // installation lacks: the entry names the port, not the file.
    ASSERT_TRUE(writeFile(configPath(), text));
    std::optional<int> code = run(30000);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(errorLog().find("config"), std::string::npos) << errorLog();
}
