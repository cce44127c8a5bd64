// Upgrading an installed config.ini to a release's shipped file: new keys come
// with their shipped values and comments, the version follows the release, and
// every other line stays byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/Config.h"
#include "core/ConfigUpgrade.h"
#include "ostrel_version.h"
#include "support/TestEnv.h"

namespace ostrel::test {
namespace {

const std::string kShipped =
    "# shipped header\n"
    "[DEFAULT]\n"
    "machex = 000000000000\n"
    "version = 9.1.0.0\n"
    "# Daily copy folder; \"\" for none.\n"
    "backup_dir = \"\"\n"
    "backup_keep = 14\n"
    "\n"
    "[SERVER]\n"
    "serial_port = /dev/ttyUSB0\n"
    "baudrate = 115200\n"
    "\n"
    "[GRADEUP]\n"
    "# Announced version (written by the program).\n"
    "to_version = \"\"\n";

TEST(ConfigUpgrade, AddsWhatIsMissingAndKeepsEveryOtherLine) {
    struct Case {
        const char* what;
        std::string installed;
        std::string expected;
        std::vector<std::string> added;
        bool versionChanged;
    };
    const Case cases[] = {
        {"keys of a section and a whole section are missing; own lines, values and comments stay",
         "[DEFAULT]\n"
         "# my own note\n"
         "machex = 00e04c6812ab   # this PC\n"
         "version = 2.0.0.0\n"
         "extra = kept, as a list\n"
         "\n"
         "[SERVER]\n"
         "serial_port = /dev/ttyS3\n"
         "baudrate = 9600\n",
         "[DEFAULT]\n"
         "# my own note\n"
         "machex = 00e04c6812ab   # this PC\n"
         "version = 9.1.0.0\n"
         "extra = kept, as a list\n"
         "# Daily copy folder; \"\" for none.\n"
         "backup_dir = \"\"\n"
         "backup_keep = 14\n"
         "\n"
         "[SERVER]\n"
         "serial_port = /dev/ttyS3\n"
         "baudrate = 9600\n"
         "\n"
         "[GRADEUP]\n"
         "# Announced version (written by the program).\n"
         "to_version = \"\"\n",
         {"DEFAULT/backup_dir", "DEFAULT/backup_keep", "GRADEUP/to_version"},
         true},
        {"a station already up to date is not touched",
         kShipped + "[LOCAL]\nmine = 1\n",
         kShipped + "[LOCAL]\nmine = 1\n",
         {},
         false},
        {"CRLF lines and a missing last line break",
         "[DEFAULT]\r\nmachex = 1\r\nversion = 9.1.0.0\r\nbackup_dir = /srv/b\r\nbackup_keep = "
         "3\r\n"
         "[SERVER]\r\nserial_port = COM3\r\nbaudrate = 115200\r\n[GRADEUP]\r\nto_version = 2.2",
         "[DEFAULT]\r\nmachex = 1\r\nversion = 9.1.0.0\r\nbackup_dir = /srv/b\r\nbackup_keep = "
         "3\r\n"
         "[SERVER]\r\nserial_port = COM3\r\nbaudrate = 115200\r\n[GRADEUP]\r\nto_version = 2.2",
         {},
         false},
        {"a section without keys gets them right below its header",
         "[DEFAULT]\nmachex = 1\nversion = 9.1.0.0\nbackup_dir = x\nbackup_keep = 1\n"
         "[SERVER]\n# port below\n[GRADEUP]\nto_version = \"\"\n",
         "[DEFAULT]\nmachex = 1\nversion = 9.1.0.0\nbackup_dir = x\nbackup_keep = 1\n"
         "[SERVER]\nserial_port = /dev/ttyUSB0\nbaudrate = 115200\n# port below\n[GRADEUP]\n"
         "to_version = \"\"\n",
         {"SERVER/serial_port", "SERVER/baudrate"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigUpgrade result = upgradeConfigText(c.installed, kShipped);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.added, c.added);
        EXPECT_EQ(result.oldVersion != result.newVersion, c.versionChanged);
        EXPECT_EQ(result.changed(), !c.added.empty() || c.versionChanged);
        Config read;
        EXPECT_TRUE(read.parse(result.text));
    }
}

TEST(ConfigUpgrade, AnInvalidFileIsLeftAlone) {
    const std::string broken = "[DEFAULT]\nmachex = 1\nno equals sign here\n";
    ConfigUpgrade result = upgradeConfigText(broken, kShipped);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("installed configuration is not valid"), std::string::npos)
        << result.error;
    EXPECT_EQ(result.text, broken);

    ConfigUpgrade badShipped = upgradeConfigText(kShipped, "[DEFAULT\n");
    EXPECT_FALSE(badShipped.ok);
}

TEST(ConfigUpgrade, TheShippedFileOfThisBuildUpgradesTheOldLayout) {
    // The release before this one had no backup keys and another version.
    TempDir dir;
    const std::string shipped = readFile(shippedConfigPath());
    std::string old = shipped;
    for (const char* line : {"backup_dir = \"\"\n", "backup_keep = 14\n"}) {
        size_t at = old.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        old.erase(at, std::string(line).size());
    }
    const std::string versionLine = std::string("version = ") + OSTREL_VERSION + "\n";
    size_t at = old.find(versionLine);
    ASSERT_NE(at, std::string::npos);
    old.replace(at, versionLine.size(), "version = 2.0.9.0\n");
    at = old.find("serial_port = /dev/ttyUSB0");
    ASSERT_NE(at, std::string::npos);
    old.replace(at, 26, "serial_port = /dev/ttyS7");

    const std::string path = dir.path() + "/config.ini";
    ASSERT_TRUE(writeFile(path, old));
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    ConfigUpgrade result = upgradeConfigFile(path, shippedConfigPath());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.summary(),
              "added DEFAULT/backup_dir, DEFAULT/backup_keep; version 2.0.9.0 -> " +
                  std::string(OSTREL_VERSION));
    Config upgraded;
    ASSERT_TRUE(upgraded.load(path));
    EXPECT_EQ(upgraded.text("SERVER", "serial_port"), "/dev/ttyS7");
    EXPECT_EQ(upgraded.text("DEFAULT", "backup_dir"), "");
    EXPECT_EQ(upgraded.integer("DEFAULT", "backup_keep"), 14);
    EXPECT_EQ(upgraded.text("DEFAULT", "version"), OSTREL_VERSION);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    // The second run finds nothing to do and leaves the file as it is.
    const std::string once = readFile(path);
    ConfigUpgrade again = upgradeConfigFile(path, shippedConfigPath());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.summary(), "nothing to add");
    EXPECT_EQ(readFile(path), once);
}

}  // namespace
}  // namespace ostrel::test
