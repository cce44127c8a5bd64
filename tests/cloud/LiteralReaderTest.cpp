#include <gtest/gtest.h>

#include <string>

#include "core/LiteralReader.h"

using namespace ostrel;

namespace {

using LV = LiteralValue;

LV rec(LV::Members m) { return LV::dict(std::move(m)); }
LV lst(LV::Items i) { return LV::list(std::move(i)); }

std::string parseError(const std::string& text) {
    std::string error;
    std::optional<LV> v = LiteralReader::parse(text, &error);
    if (v) return "(parsed)";
    return error;
}

}  // namespace

TEST(LiteralReader, ReadsTheRelayRecordListInBothNotations) {
    const LV expected = lst({rec({{"id", LV::integer(17)},
                                  {"product_id", LV::text("2012345678")},
                                  {"uri", LV::text("p4")},
                                  {"param", LV::text("pressure_alarm")},
                                  {"val", LV::text("0.1,1.6")}})});
    const char* forms[] = {
        "[{'id': 17, 'product_id': '2012345678', 'uri': 'p4', 'param': 'pressure_alarm', "
        "'val': '0.1,1.6'}]",
        R"([{"id":17,"product_id":"2012345678","uri":"p4","param":"pressure_alarm","val":"0.1,1.6"}])",
        "\n [ {\t'id' : 17 ,\r\n 'product_id':\"2012345678\", 'uri':'p4', 'param':'pressure_alarm',"
        " 'val':'0.1,1.6', } , ] \n",
    };
    for (const char* text : forms) {
        std::string error;
        std::optional<LV> v = LiteralReader::parse(text, &error);
        ASSERT_TRUE(v) << text << ": " << error;
        EXPECT_EQ(*v, expected) << text;
    }
}

TEST(LiteralReader, ScalarForms) {
    struct Case {
        const char* text;
        LV value;
    } cases[] = {
        {"0", LV::integer(0)},
        {"-0", LV::integer(0)},
        {"+5", LV::integer(5)},
        {"-9223372036854775808", LV::integer(INT64_MIN)},
        {"9223372036854775807", LV::integer(INT64_MAX)},
        {"1.5", LV::real(1.5)},
        {"-0.25", LV::real(-0.25)},
        {"1.", LV::real(1.0)},
        {".5", LV::real(0.5)},
        {"1e3", LV::real(1000.0)},
        {"2.5E-2", LV::real(0.025)},
        {"0.1", LV::real(0.1)},
        {"True", LV::boolean(true)},
        {"False", LV::boolean(false)},
        {"true", LV::boolean(true)},
        {"false", LV::boolean(false)},
        {"None", LV::none()},
        {"null", LV::none()},
        {"''", LV::text("")},
        {"\"\"", LV::text("")},
    };
    for (const auto& c : cases) {
        std::string error;
        std::optional<LV> v = LiteralReader::parse(c.text, &error);
        ASSERT_TRUE(v) << c.text << ": " << error;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

TEST(LiteralReader, TextEscapesAndUtf8) {
    struct Case {
        const char* text;
        std::string value;
    } cases[] = {
        {R"('a\'b')", "a'b"},
        {R"("a\"b")", "a\"b"},
        {R"('say "hi"')", "say \"hi\""},
        {R"("it's")", "it's"},
        {R"('back\\slash')", "back\\slash"},
        {R"('\n\r\t\b\f\v\a')", "\n\r\t\b\f\v\a"},
        {R"('\x41\x7e')", "A~"},
        {R"('\xe9')", "\xc3\xa9"},  // code point U+00E9, not the byte
        {R"('\u4e2d\u6587')", "\xe4\xb8\xad\xe6\x96\x87"},
        {R"('\U0001F600')", "\xf0\x9f\x98\x80"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // JSON surrogate pair
        {R"("a\/b")", "a/b"},
        {R"('\101\0')", std::string("A\0", 2)},
        {R"('\q')", "\\q"},  // unknown escape keeps its backslash
        {"'line\\\ncontinued'", "linecontinued"},
        {"'\xe4\xb8\xad\xe6\x96\x87'", "\xe4\xb8\xad\xe6\x96\x87"},  // raw UTF-8
        {"'tab\there'", "tab\there"},
    };
    for (const auto& c : cases) {
        std::string error;
        std::optional<LV> v = LiteralReader::parse(c.text, &error);
        ASSERT_TRUE(v) << c.text << ": " << error;
        ASSERT_TRUE(v->isText()) << c.text;
        EXPECT_EQ(v->asText(), c.value) << c.text;
    }
}

TEST(LiteralReader, NestingAndRepeatedNames) {
    std::optional<LV> v =
        LiteralReader::parse("{'a': [1, [2.5, {'b': None}], []], 'a': {}, 'c': ''}");
    ASSERT_TRUE(v);
    // The last of two equal names wins and keeps the first one's place.
    EXPECT_EQ(*v, rec({{"a", rec({})}, {"c", LV::text("")}}));
    ASSERT_TRUE(v->member("c"));
    EXPECT_EQ(v->member("missing"), nullptr);

    std::optional<LV> n = LiteralReader::parse("[1, [2.5, {'b': None}], []]");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, lst({LV::integer(1), lst({LV::real(2.5), rec({{"b", LV::none()}})}), lst({})}));
}

// Code in a reply is text that does not parse; nothing is looked up or run.
TEST(LiteralReader, RefusesCodeAndForeignSyntax) {
    struct Case {
        const char* text;
        const char* error;  // part of the message
    } cases[] = {
        {"__import__('os').system('touch x')", "unexpected word '__import__' at offset 0"},
        {"[{'id': __import__('os').system('touch x')}]",
         "unexpected word '__import__' at offset 8"},
        {"[{'id': 1}] + [os.system('x')]", "after the value"},
        {"eval('1')", "unexpected word 'eval'"},
        {"[lambda: 1]", "unexpected word 'lambda'"},
        {"[1 if True else 2]", "',' or ']' expected"},
        {"[1, 2][0]", "after the value"},
        {"(1, 2)", "unexpected character '('"},
        {"{1, 2}", "quoted member name expected"},
        {"{1: 'a'}", "quoted member name expected"},
        {"[1 2]", "',' or ']' expected, found character '2'"},
        {"[,]", "unexpected character ','"},
        {"[1,,2]", "unexpected character ','"},
        {"{'a' 1}", "':' expected"},
        {"{'a': 1 'b': 2}", "',' or '}' expected"},
        {"[", "value expected, found end of text"},
        {"[{'a': 1}", "',' or ']' expected, found end of text"},
        {"", "value expected, found end of text"},
        {"   ", "value expected, found end of text"},
        {"'open", "unterminated text"},
        {"'a\nb'", "line break inside a text"},
        {"'a\\", "unterminated text"},
        {"'''x'''", "after the value"},
        {"b'bytes'", "unexpected word 'b'"},
        {"u'text'", "unexpected word 'u'"},
        {"'a' 'b'", "after the value"},
        {"Nonesuch", "unexpected word 'Nonesuch'"},
        {"NaN", "unexpected word 'NaN'"},
        {"inf", "unexpected word 'inf'"},
        {"-", "malformed number"},
        {".", "malformed number"},
        {"01", "leading zero"},
        {"0x1f", "malformed number"},
        {"1_000", "malformed number"},
        {"1.2.3", "malformed number"},
        {"1e", "exponent digits expected"},
        {"1e400", "real number out of range"},
        {"9223372036854775808", "whole number out of range"},
        {"-9223372036854775809", "whole number out of range"},
        {"'\\x4'", "hexadecimal digit expected"},
        {"'\\u12'", "hexadecimal digit expected"},
        {"'\\ud83d'", "unpaired surrogate"},
        {"'\\ude00'", "unpaired surrogate"},
        {"'\\U00110000'", "beyond U+10FFFF"},
        {"\x01", "unexpected byte 0x01"},
    };
    for (const auto& c : cases) {
        std::string error = parseError(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos)
            << "input: " << c.text << "\nerror: " << error;
    }
}

TEST(LiteralReader, RefusesInvalidUtf8Anywhere) {
    const std::string cases[] = {
        "'\xff'",              // never valid
        "'\xc3'",              // cut sequence
        "'\xc0\xaf'",          // overlong
        "'\xed\xa0\x80'",      // encoded surrogate
        "'\xf4\x90\x80\x80'",  // above U+10FFFF
        "[1, \x80]",
    };
    for (const auto& text : cases) {
        EXPECT_NE(parseError(text).find("not UTF-8"), std::string::npos) << text;
        EXPECT_FALSE(LiteralReader::isUtf8(text)) << text;
    }
    EXPECT_TRUE(LiteralReader::isUtf8("2012345678ab"));
    EXPECT_TRUE(LiteralReader::isUtf8("\xe4\xb8\xad\xf0\x9f\x98\x80"));
}

TEST(LiteralReader, BoundsDepthAndSize) {
    const int limit = LiteralReader::maxDepth;
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<size_t>(depth), open) +
               std::string(static_cast<size_t>(depth), close);
    };
    EXPECT_TRUE(LiteralReader::parse(nested(limit, '[', ']')));
    EXPECT_NE(parseError(nested(limit + 1, '[', ']')).find("nesting deeper than"),
              std::string::npos);

    std::string records;
    for (int i = 0; i < limit; ++i) records += "{'a':";
    records += "1" + std::string(static_cast<size_t>(limit), '}');
    EXPECT_TRUE(LiteralReader::parse(records));
    EXPECT_NE(parseError("[" + records + "]").find("nesting deeper than"), std::string::npos);

    // A deep opening run far beyond the limit ends at the limit, not on the stack.
    EXPECT_NE(parseError(std::string(60000, '[')).find("nesting deeper than"), std::string::npos);

    std::string big = "'" + std::string(LiteralReader::maxInputSize - 2, 'x') + "'";
    EXPECT_TRUE(LiteralReader::parse(big));
    EXPECT_NE(parseError(big + " ").find("exceeds"), std::string::npos);
}
