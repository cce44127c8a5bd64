// Values that a write-back of config.ini could change or break: every value the
// program sets reads back the same from the written file, after any number of
// write-backs; one the file's quoting cannot hold is refused and the old value kept.
#include <gtest/gtest.h>

#include "core/Config.h"
#include "core/Value.h"

using ostrel::Config;
using ostrel::Value;

namespace {

// What [S] k of a written file reads back as.
std::optional<Value> readBack(const std::string& written) {
    Config again;
    if (!again.parse(written)) return std::nullopt;
    return again.value("S", "k");
}

}  // namespace

TEST(ConfigValueFault, SetValuesReadBackTheSameAfterWriteBack) {
    struct Case {
        const char* name;
        Value value;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"trailing line break keeps the blank it becomes", Value("v1.2\n"), Value("v1.2 ")},
        {"line breaks inside a list item", Value(ostrel::List{Value("a\r\n"), Value("b")}),
         Value(ostrel::List{Value("a  "), Value("b")})},
        {"both quotes, a double one before a comma", Value("say \"hi\", it's"),
         Value("say \"hi\", it's")},
        {"both quotes, a double one before a comment sign", Value("x\" #y'z"), Value("x\" #y'z")},
        {"both quotes, a single one before a comma", Value("it's, \"ok\""), Value("it's, \"ok\"")},
        {"only double quotes and a comma", Value("\"a\", b"), Value("\"a\", b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        ASSERT_TRUE(config.parse("[S]\nk = old\nafter = 1\n"));
        ASSERT_TRUE(config.set("S", "k", c.value));
        std::string written = config.serialize();
        for (int round = 0; round < 3; ++round) {
            std::optional<Value> back = readBack(written);
            ASSERT_TRUE(back) << written;
            EXPECT_EQ(back->toText(), c.expected.toText()) << written;
            EXPECT_EQ(back->isList(), c.expected.isList()) << written;
            Config again;
            ASSERT_TRUE(again.parse(written));
            EXPECT_EQ(again.text("S", "after"), "1") << "a neighbour changed";
            written = again.serialize();
        }
    }
}

TEST(ConfigValueFault, ValueBeyondTheQuotingIsRefusedAndTheOldOneKept) {
    Config config;
    ASSERT_TRUE(config.parse("[S]\nk = old\n"));
    // Each quote character is followed by a comma somewhere: no quoting reads back whole.
    EXPECT_FALSE(config.set("S", "k", Value("a\", b', c")));
    EXPECT_EQ(config.text("S", "k"), "old");
    std::string error;
    EXPECT_FALSE(config.setAndSave("S", "k", Value("a\", b', c"), &error));
    Config again;
    ASSERT_TRUE(again.parse(config.serialize()));
    EXPECT_EQ(again.text("S", "k"), "old");
}

TEST(ConfigValueFault, RepeatedWriteBacksOfCarriageReturnLinesStayTheSame) {
    Config config;
    ASSERT_TRUE(config.parse("# note\r\r\r\n[S]\r\r\nk = v\r\r\n"));
    const std::string once = config.serialize();
    Config again;
    ASSERT_TRUE(again.parse(once));
    EXPECT_EQ(again.serialize(), once);
    EXPECT_EQ(again.text("S", "k"), "v");
}

TEST(ConfigValueFault, ByteOrderMarksInFrontOfTheFirstLineLoadTheSameOnceWrittenBack) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk = v\n"},
        {"a mark after a carriage return", "\r\xEF\xBB\xBF[S]\nk = v\n"},
        {"a mark in front of a key", "[S]\n\xEF\xBB\xBFk = v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        ASSERT_TRUE(config.parse(c.text));
        EXPECT_EQ(config.text("S", "k"), "v");
        Config again;
        ASSERT_TRUE(again.parse(config.serialize())) << config.serialize();
        EXPECT_EQ(again.text("S", "k"), "v");
        EXPECT_EQ(again.serialize(), config.serialize());
    }
}
