#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "core/Config.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::readFile;
using ostrel::test::TempDir;
using ostrel::test::writeFile;

namespace {
const char* kSample =
    "# station file\n"
    "[DEFAULT]\n"
    "# the adapter\n"
    "machex = 00e04c6812ab\n"
    "temperature_model = LT\n"
    "models = LT, PT ,XT\n"
    "interval = 7   # days\n"
    "\n"
    "[DATA]\n"
    "alarm_alert_number = \"\"\n"
    "mode = 0\n"
    "[SERVER]\n"
    "serial_port = COM3\n";
}

TEST(Config, RoundTripKeepsCommentsOrderAndValues) {
    Config c;
    ASSERT_TRUE(c.parse(kSample));
    EXPECT_EQ(c.serialize(),
              "# station file\n"
              "[DEFAULT]\n"
              "# the adapter\n"
              "machex = 00e04c6812ab\n"
              "temperature_model = LT\n"
              "models = LT, PT, XT\n"
              "interval = 7 # days\n"
              "\n"
              "[DATA]\n"
              "alarm_alert_number = \"\"\n"
              "mode = 0\n"
              "[SERVER]\n"
              "serial_port = COM3\n");
    Config again;
    ASSERT_TRUE(again.parse(c.serialize()));
    EXPECT_EQ(again.serialize(), c.serialize());
}

TEST(Config, ListsQuotesAndSingleFragments) {
    Config c;
    ASSERT_TRUE(c.parse(kSample));
    EXPECT_EQ(c.list("DEFAULT", "temperature_model"), (std::vector<std::string>{"LT"}));
    EXPECT_EQ(c.list("DEFAULT", "models"), (std::vector<std::string>{"LT", "PT", "XT"}));
    EXPECT_TRUE(c.value("DEFAULT", "models")->isList());
    EXPECT_EQ(c.integer("DEFAULT", "interval"), 7);
    EXPECT_EQ(c.text("DATA", "alarm_alert_number"), "");
    EXPECT_EQ(c.list("DATA", "alarm_alert_number"), std::vector<std::string>{});

    // Two open pop-ups: the text holds a comma, so it is written in quotes and
    // reads back as one text, not as a list.
    ASSERT_TRUE(c.set("DATA", "alarm_alert_number", Value("2011,2012")));
    Config back;
    ASSERT_TRUE(back.parse(c.serialize()));
    auto v = back.value("DATA", "alarm_alert_number");
    ASSERT_TRUE(v && v->isText());
    EXPECT_EQ(v->asText(), "2011,2012");
}

TEST(Config, WriteBackQuotingRules) {
    struct Case {
        Value value;
        const char* written;
    } cases[] = {
        {Value("plain"), "plain"},
        {Value(""), "\"\""},
        {Value("a,b"), "\"a,b\""},
        {Value("x#y"), "\"x#y\""},
        {Value(" lead"), "\" lead\""},
        {Value("trail "), "\"trail \""},
        {Value("\"q"), "'\"q'"},
        {Value("it's"), "it's"},
        {Value("say \"hi\""), "'say \"hi\"'"},
        {Value(42), "42"},
        {Value(List{Value("LT")}), "LT,"},
        {Value(List{Value("a"), Value("b c")}), "a, b c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Config::formatValue(c.value), c.written);
        Config cfg;
        ASSERT_TRUE(cfg.parse("[S]\nk = 1\n"));
        ASSERT_TRUE(cfg.set("S", "k", c.value));
        Config back;
        ASSERT_TRUE(back.parse(cfg.serialize())) << cfg.serialize();
        EXPECT_EQ(back.text("S", "k"), c.value.toText()) << c.written;
    }
}

// How a written value reads back as a list: the empty list is written as a
// lone comma and must come back empty, not as a list of one empty text.
TEST(Config, ListFormsReadBack) {
    struct Case {
        const char* line;
        std::vector<std::string> items;
        bool isList;
    } cases[] = {
        {"k = ,", {}, true},       {"k = ,   # none", {}, true}, {"k = \"\"", {}, false},
        {"k = LT,", {"LT"}, true}, {"k = LT", {"LT"}, false},    {"k = LT, PT", {"LT", "PT"}, true},
        {"k = \"\",", {""}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Config cfg;
        ASSERT_TRUE(cfg.parse(std::string("[S]\n") + c.line + "\n"));
        EXPECT_EQ(cfg.list("S", "k"), c.items);
        EXPECT_EQ(cfg.value("S", "k")->isList(), c.isList);
    }
    Config cfg;
    ASSERT_TRUE(cfg.parse("[S]\nk = a, b\n"));
    ASSERT_TRUE(cfg.set("S", "k", Value(List{})));
    Config back;
    ASSERT_TRUE(back.parse(cfg.serialize())) << cfg.serialize();
    EXPECT_EQ(back.value("S", "k"), Value(List{})) << cfg.serialize();
}

TEST(Config, ChangesThatCannotBeMadeSayWhy) {
    struct Case {
        const char* section;
        Value value;
        const char* why;
    } cases[] = {
        {"NOPE", Value("x"), "no section [NOPE] for key k"},
        {"S", Value("a\", b', c"), "cannot be written so that it reads back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Config cfg;
        ASSERT_TRUE(cfg.parse("[S]\nk = 1\n"));
        std::string why;
        EXPECT_FALSE(cfg.setAndSave(c.section, "k", c.value, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(cfg.text("S", "k"), "1");
    }
}

TEST(Config, MissingSectionsAndKeysFail) {
    Config c;
    ASSERT_TRUE(c.parse(kSample));
    EXPECT_FALSE(c.value("DATA", "nope"));
    EXPECT_FALSE(c.text("NOPE", "mode"));
    EXPECT_FALSE(c.integer("DEFAULT", "machex"));  // not a whole number
    EXPECT_FALSE(c.set("GRADEUP", "to_version", Value("3.0")));
    // A new key in an existing section goes to the end of that section.
    ASSERT_TRUE(c.set("DATA", "lora_check_result", Value(-1)));
    std::string out = c.serialize();
    EXPECT_NE(out.find("mode = 0\nlora_check_result = -1\n[SERVER]"), std::string::npos) << out;
}

TEST(Config, MalformedFilesAreRefusedWithAReason) {
    const char* bad[] = {
        "[DEFAULT\nk = 1\n", "[A]\nno equals sign\n", "[A]\nk = \"open\n", "[A]\nk = 1\nk = 2\n",
        "[A]\n[A]\n",
    };
    for (const char* text : bad) {
        Config c;
        std::string why;
        EXPECT_FALSE(c.parse(text, &why)) << text;
        EXPECT_FALSE(why.empty());
    }
}

TEST(Config, MissingFileReadsAsEmpty) {
    TempDir dir;
    Config c;
    EXPECT_TRUE(c.load(dir.path() + "/absent.ini"));
    EXPECT_FALSE(c.hasSection("DEFAULT"));
    EXPECT_FALSE(c.text("DEFAULT", "machex"));
}

TEST(Config, WriteBackIsAtomicAndAFailureKeepsTheOldFileAndTheNewValue) {
    TempDir dir;
    std::string path = dir.path() + "/config.ini";
    ASSERT_TRUE(writeFile(path, kSample));
    Config c;
    ASSERT_TRUE(c.load(path));
    ASSERT_TRUE(c.setAndSave("DATA", "mode", Value(1)));
    EXPECT_NE(readFile(path).find("mode = 1\n"), std::string::npos);

    // A read-only file: the change stays in memory, the file stays whole.
    const std::string before = readFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    std::string why;
    EXPECT_FALSE(c.setAndSave("DATA", "mode", Value(0), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(c.text("DATA", "mode"), "0");
    EXPECT_EQ(readFile(path), before);

    // A folder that cannot take the temporary file leaves the file as it was.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(writeFile(path + ".tmp", ""));
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    bool saved = c.save(&why);
    ::chmod(dir.path().c_str(), 0755);
    if (::geteuid() != 0) {  // root writes through permission bits
        EXPECT_FALSE(saved);
        EXPECT_EQ(readFile(path), before);
    }
    // The next successful write-back carries the kept value.
    ::unlink((path + ".tmp").c_str());
    ASSERT_TRUE(c.save());
    EXPECT_NE(readFile(path).find("mode = 0\n"), std::string::npos);
}

// An installation that keeps conf/config.ini elsewhere behind a link: the link
// stays a link and the target gets the new content, through a chain of links,
// relative and absolute, and to a target that does not exist yet.
TEST(Config, WriteBackThroughSymbolicLinksReplacesTheTarget) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
        std::string target;                                      // the real file
        bool targetExists;
    } cases[] = {
        {"relative link into another folder",
         {{"conf/config.ini", "../etc/config.ini"}},
         "etc/config.ini",
         true},
        {"chain of an absolute and a relative link",
         {{"conf/config.ini", "@/conf/hop.ini"}, {"conf/hop.ini", "../etc/config.ini"}},
         "etc/config.ini",
         true},
        {"link to a file not written yet",
         {{"conf/config.ini", "../etc/config.ini"}},
         "etc/config.ini",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string base = dir.path();
        ASSERT_EQ(::mkdir((base + "/conf").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((base + "/etc").c_str(), 0755), 0);
        const std::string target = base + "/" + c.target;
        if (c.targetExists) {
            ASSERT_TRUE(writeFile(target, kSample));
        }
        for (const auto& [link, to] : c.links) {
            const std::string named = to[0] == '@' ? base + to.substr(1) : to;
            ASSERT_EQ(::symlink(named.c_str(), (base + "/" + link).c_str()), 0);
        }
        Config cfg;
        ASSERT_TRUE(cfg.parse(kSample));
        cfg.setPath(base + "/conf/config.ini");
        std::string why;
        ASSERT_TRUE(cfg.setAndSave("DATA", "mode", Value(1), &why)) << why;
        for (const auto& link : c.links) {
            struct stat st {};
            ASSERT_EQ(::lstat((base + "/" + link.first).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.first << " was replaced by a regular file";
        }
        EXPECT_NE(readFile(target).find("mode = 1\n"), std::string::npos) << readFile(target);
        EXPECT_EQ(::access((target + ".tmp").c_str(), F_OK), -1);
        EXPECT_EQ(::access((base + "/conf/config.ini.tmp").c_str(), F_OK), -1);
    }
}

TEST(Config, WriteBackThroughALinkLoopFailsAndKeepsTheValue) {
    TempDir dir;
    const std::string a = dir.path() + "/a.ini";
    const std::string b = dir.path() + "/b.ini";
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    Config cfg;
    ASSERT_TRUE(cfg.parse(kSample));
    cfg.setPath(a);
    std::string why;
    EXPECT_FALSE(cfg.setAndSave("DATA", "mode", Value(1), &why));
    EXPECT_NE(why.find(a), std::string::npos) << why;
    EXPECT_EQ(cfg.text("DATA", "mode"), "1");
}

// The atomic write is the platform's; a process that installed none writes
// nothing and says why, instead of falling back to a write that could tear.
TEST(Config, WithoutAFileWriterAWriteBackFailsAndSaysSo) {
    TempDir dir;
    const std::string path = dir.path() + "/config.ini";
    ASSERT_TRUE(writeFile(path, kSample));
    Config cfg;
    ASSERT_TRUE(cfg.load(path));
    Config::setFileWriter(nullptr);
    std::string why;
    EXPECT_FALSE(cfg.setAndSave("DATA", "mode", Value(1), &why));
    Config::setFileWriter(&platform::writeFileAtomically);
    EXPECT_NE(why.find("no file writer installed"), std::string::npos) << why;
    EXPECT_EQ(readFile(path), kSample);
    EXPECT_TRUE(cfg.save(&why)) << why;
}

TEST(Config, ShippedFileHoldsEveryRequiredKey) {
    Config c;
    ASSERT_TRUE(c.load(ostrel::test::shippedConfigPath()));
    for (const char* s : {"DEFAULT", "DATA", "SYSINFO", "SERVER", "URL", "GRADEUP"})
        EXPECT_TRUE(c.hasSection(s)) << s;
    for (const char* k :
         {"machex", "time_unit", "interval", "version", "lora_version", "temperature_model"})
        EXPECT_TRUE(c.hasKey("DEFAULT", k)) << k;
    EXPECT_TRUE(c.integer("DATA", "mode"));
    EXPECT_TRUE(c.integer("DATA", "lora_check_result"));
    EXPECT_TRUE(c.text("SERVER", "serial_port"));
    EXPECT_TRUE(c.integer("SERVER", "baudrate"));
}
