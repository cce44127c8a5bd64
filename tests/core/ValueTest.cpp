#include <gtest/gtest.h>

#include "core/Value.h"

using namespace ostrel;

TEST(Value, TextFormsFollowTheValueTextRule) {
    EXPECT_EQ(Value(600).toText(), "600");
    EXPECT_EQ(Value(2.0).toText(), "2.0");
    EXPECT_EQ(Value(0.8).toText(), "0.8");
    EXPECT_EQ(Value("abc").toText(), "abc");
    EXPECT_EQ(Value().toText(), "");
    EXPECT_EQ(Value(List{Value(12.3), Value(456.8), Value(1.0)}).toText(), "12.3,456.8,1.0");
}

TEST(Value, EqualityIsStrictAboutType) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(List{Value(1), Value("a")}), Value(List{Value(1), Value("a")}));
    EXPECT_EQ(Value(), Value(nullptr));
}

TEST(Record, KeepsInsertionOrderAndTellsNullFromMissing) {
    Record r{{"b", Value(1)}, {"a", Value()}};
    r.set("c", Value("x"));
    r.set("b", Value(2));
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(r.contains("a"));
    EXPECT_TRUE(r.get("a").isNull());
    EXPECT_FALSE(r.contains("z"));
    EXPECT_TRUE(r.get("z").isNull());
    EXPECT_EQ(r.get("b"), Value(2));
    EXPECT_TRUE(r.erase("b"));
    EXPECT_FALSE(r.erase("b"));
    EXPECT_EQ(r.size(), 2u);
}
