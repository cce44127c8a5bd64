#include <gtest/gtest.h>

#include <vector>

#include "core/settings.h"
#include "store/DownlinkEncoder.h"

namespace ostrel {
namespace {

struct EncodeCase {
    const char* uri;
    const char* packCode;
    const char* value;
    const char* hex;  // nullptr: no downlink
};

std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }

TEST(DownlinkEncoder, SingleValuePackCodes) {
    const EncodeCase cases[] = {
        {"a0", "B", "5", "6130000005"},
        {"a0", "B", "0", "6130000000"},
        {"a0", "B", "255", "61300000ff"},
        {"s0", "H", "600",
         "7330000002"
         "58"},
        {"s0", "H", "65535", "73300000ffff"},
        {"v1", "I", "4294967295", "76310000ffffffff"},
        {"v1", "I", "70000", "7631000000011170"},
        {"m1", "f", "0.8", "6d3100003f4ccccd"},
        {"m1", "f", "-1.5", "6d310000bfc00000"},
        {"m1", "f", "2", "6d31000040000000"},
        // The largest single in its usual short form lies just above it and
        // rounds to it; so does anything short of the midpoint to 2^128.
        {"m1", "f", "3.4028235e+38", "6d3100007f7fffff"},
        {"m1", "f", "-3.4028235e38", "6d310000ff7fffff"},
        {"m1", "f", "3.4028235677973362e38", "6d3100007f7fffff"},
        {"m1", "f", "3.4028234663852886e+38", "6d3100007f7fffff"},
        {"s0", "H", " 600 ", "733000000258"},
        {"s0", "H", "+600", "733000000258"},
    };
    for (const EncodeCase& c : cases) {
        std::string error;
        auto got = DownlinkEncoder::encode(c.uri, c.packCode, c.value, &error);
        ASSERT_TRUE(got) << c.uri << " " << c.value << ": " << error;
        EXPECT_EQ(hexOf(*got), c.hex) << c.uri << " " << c.value;
    }
}

TEST(DownlinkEncoder, LayoutsByUri) {
    const EncodeCase cases[] = {
        {"c1", "3f", "12.3,456.8,1.0", "633100004144cccd43e466663f800000"},
        {"d3", "5f", "1,2,3,4,5",
         "643300003f800000400000004040000040800000"
         "40a00000"},
        {"i0", "s", "192.168.1.20:5683",
         "69300000"
         "3139322e3136382e312e32303a35363833"},
        {"i1", "s", "中", "69310000e4b8ad"},
        {"k1", "s", "AB", "6b3100004142"},
        {"k1", "s", "", "6b310000"},
        {"l6", "2B", "10,90", "6c3600000a5a"},
        {"l6", "2B", "10, 90", "6c3600000a5a"},
        {"p2", "3H", "400,2000,3600", "70320000019007d00e10"},
        {"p10", "3H", "400,2000,3600", "70313000019007d00e10"},
        {"p4", "2f", "0.1,1.6", "703400003dcccccd3fcccccd"},
        {"p13", "2f", "0.1,1.6", "703133003dcccccd3fcccccd"},
        {"t2", "4H", "1,2,3,4",
         "74320000"
         "0001000200030004"},
        {"t4", "2h", "-40,60", "74340000ffd8003c"},
        {"t4", "2h", "-32768,32767",
         "743400008000"
         "7fff"},
        // No layout: the uri field alone, whatever the value.
        {"zz", "", "anything", "7a7a0000"},
        {"01", "", "01", "30310000"},
        {"s4", "s", "V2.3", "73340000"},
    };
    for (const EncodeCase& c : cases) {
        std::string error;
        auto got = DownlinkEncoder::encode(c.uri, c.packCode, c.value, &error);
        ASSERT_TRUE(got) << c.uri << " " << c.value << ": " << error;
        EXPECT_EQ(hexOf(*got), c.hex) << c.uri << " " << c.value;
    }
}

TEST(DownlinkEncoder, PackCodeDecidesBeforeTheUri) {
    std::string error;
    // A layout uri with a single-value code packs one number.
    EXPECT_EQ(hexOf(*DownlinkEncoder::encode("l6", "H", "600", &error)), "6c3600000258");
    // Codes are exact: a lower-case "h" is no single-value code.
    EXPECT_EQ(hexOf(*DownlinkEncoder::encode("s0", "h", "600", &error)), "73300000");
}

TEST(DownlinkEncoder, ValuesThatDoNotFitTheirFieldsGiveNothing) {
    const EncodeCase cases[] = {
        {"a0", "B", "256", nullptr},
        {"a0", "B", "-1", nullptr},
        {"a0", "B", "1.5", nullptr},
        {"a0", "B", "1.0", nullptr},
        {"a0", "B", "abc", nullptr},
        {"a0", "B", "", nullptr},
        {"s0", "H", "65536", nullptr},
        {"s0", "H", "600.5", nullptr},
        {"s0", "H", "1,2", nullptr},
        {"v1", "I", "4294967296", nullptr},
        {"v1", "I", "99999999999999999999999", nullptr},
        {"m1", "f", "1e39", nullptr},
        {"m1", "f", "nan", nullptr},
        {"m1", "f", "3.4028235677973366e38", nullptr},
        {"m1", "f", "-3.4028235677973366e38", nullptr},
        {"m1", "f", "inf", nullptr},
        {"m1", "f", "0.8,0.9", nullptr},
        {"p4", "2f", "1.6", nullptr},
        {"p4", "2f", "0.1,1.6,2", nullptr},
        {"p4", "2f", "0.1,", nullptr},
        {"p4", "2f", "low,high", nullptr},
        {"c1", "3f", "1,2", nullptr},
        {"d3", "5f", "1,2,3,4", nullptr},
        {"l6", "2B", "10,300", nullptr},
        {"l6", "2B", "10.5,90", nullptr},
        {"p2", "3H", "1,2", nullptr},
        {"p10", "3H", "1,2,70000", nullptr},
        {"t2", "4H", "1,2,3,-4", nullptr},
        {"t4", "2h", "-32769,0", nullptr},
        {"t4", "2h", "0,32768", nullptr},
    };
    for (const EncodeCase& c : cases) {
        std::string error;
        EXPECT_FALSE(DownlinkEncoder::encode(c.uri, c.packCode, c.value, &error))
            << c.uri << " " << c.value;
        EXPECT_FALSE(error.empty()) << c.uri << " " << c.value;
    }
}

TEST(DownlinkEncoder, UriMustFillTheFourByteField) {
    for (const char* uri : {"", "a", "abcd", "p100", "a\x01", "a "}) {
        std::string error;
        EXPECT_FALSE(DownlinkEncoder::validUri(uri)) << uri;
        EXPECT_FALSE(DownlinkEncoder::encode(uri, "B", "1", &error)) << uri;
    }
}

TEST(DownlinkEncoder, RestartDeliveredFrame) {
    EXPECT_EQ(hexOf(DownlinkEncoder::restartDeliveredFrame(0x01020304u)),
              "40011111b23030ff01020304");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Every row of the parameter table packs by its downlink code: a single-value
// code as the definition's, a layout or a text by the uri alone.
TEST(DownlinkEncoder, EveryParameterPacksByItsTableCode) {
    size_t n = 0;
    const settings::ParamInfo* table = settings::paramTable(&n);
    for (size_t i = 0; i < n; ++i) {
        const settings::ParamInfo& p = table[i];
        const std::string code = p.downlink;
        SCOPED_TRACE(std::string(p.uri) + " " + code);
        const char kind = code.empty() ? '\0' : code.back();
        const int count =
            code.size() > 1 && kind != 's' ? std::stoi(code.substr(0, code.size() - 1)) : 1;
        const int width = kind == 'B'                  ? 1
                          : kind == 'H' || kind == 'h' ? 2
                          : kind == 'I' || kind == 'f' ? 4
                                                       : 0;
        std::string value = kind == 's' ? "abc" : "1";
        for (int k = 1; k < count; ++k) value += ",1";
        const bool single = code == "B" || code == "H" || code == "I" || code == "f";
        std::string error;
        const auto got = DownlinkEncoder::encode(p.uri, single ? code : "", value, &error);
        ASSERT_TRUE(got) << error;
        const int expected = code.empty() ? 4 : kind == 's' ? 7 : 4 + count * width;
        EXPECT_EQ(got->size(), expected);
        // Without the definition's code a single value is the uri field alone.
        if (single) {
            EXPECT_EQ(DownlinkEncoder::encode(p.uri, "", value, &error)->size(), 4);
        }
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A downlink is never longer than a reply carries, and a text never longer
// than its field; lengths count bytes, not characters.
TEST(DownlinkEncoder, TextsAndDownlinksStayWithinTheirBounds) {
    std::string chinese;
    for (int i = 0; i < 84; ++i) chinese += "\xe4\xb8\xad";  // 252 bytes
    struct Case {
        const char* uri;
        const char* packCode;
        std::string value;
        int size;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"k1", "27s", std::string(27, 'k'), 31},
        {"k1", "27s", std::string(28, 'k'), 0},
        // The installed code is not what bounds k1: its parameter row is.
        {"k1", "s", std::string(28, 'k'), 0},
        {"k1", "s", std::string(15000, 'k'), 0},
        {"i1", "s", std::string(252, '1'), 256},
        {"i1", "s", std::string(253, '1'), 0},
        {"i1", "s", std::string(32767, '1'), 0},
        {"i0", "s", chinese, 256},
        {"i0", "s", chinese + "\xe4\xb8\xad", 0},
        // A uri without a layout sends no value, whatever its length.
        {"s4", "s", std::string(1000, 'v'), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + std::to_string(c.value.size()));
        std::string error;
        const auto got = DownlinkEncoder::encode(c.uri, c.packCode, c.value, &error);
        if (c.size == 0) {
            EXPECT_FALSE(got);
            EXPECT_NE(error.find("bytes"), std::string::npos) << error;
        } else {
            ASSERT_TRUE(got) << error;
            EXPECT_EQ(got->size(), c.size);
            EXPECT_LE(got->size(), DownlinkEncoder::maxBytes);
        }
    }
}

TEST(DownlinkEncoder, CheckIsWhatTheDownlinkWillPack) {
    struct Case {
        const char* uri;
        const char* packCode;
        std::string value;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"s0", "H", " 600 ", true},
        {"s0", "H", "70000", false},
        {"s0", "H", "", false},
        {"p4", "2f", "0.2,1.6", true},
        {"p4", "2f", "1.6", false},
        {"a0", "B", "1", true},
        {"k1", "27s", "  " + std::string(27, 'k') + "  ", true},
        {"k1", "27s", std::string(28, 'k'), false},
        // No layout: anything a downlink could carry, nothing longer.
        {"zz", "", std::string(252, 'z'), true},
        {"zz", "", std::string(253, 'z'), false},
        {"01", "", "01", true},
        {"abcd", "B", "1", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(DownlinkEncoder::check(c.uri, c.packCode, c.value, &error), c.ok)
            << c.uri << " \"" << c.value.substr(0, 40) << "\": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.uri;
        }
    }
}

TEST(DownlinkEncoder, FormOfAValue) {
    using K = DownlinkEncoder::Form::Kind;
    struct Case {
        const char* uri;
        const char* packCode;
        K kind;
        int count;
        long long low, high;
        int maxBytes;
        bool limits;
    };
    const Case cases[] = {
        {"a0", "B", K::Whole, 1, 0, 255, 0, false},
        {"s0", "H", K::Whole, 1, 0, 65535, 0, false},
        {"v1", "I", K::Whole, 1, 0, 4294967295LL, 0, false},
        {"m1", "f", K::Real, 1, 0, 0, 0, false},
        {"t4", "2h", K::Whole, 2, -32768, 32767, 0, true},
        {"l6", "2B", K::Whole, 2, 0, 255, 0, true},
        {"p4", "2f", K::Real, 2, 0, 0, 0, true},
        {"p2", "3H", K::Whole, 3, 0, 65535, 0, false},
        {"k1", "27s", K::Text, 1, 0, 0, 27, false},
        {"i1", "s", K::Text, 1, 0, 0, 252, false},
        // The definition's single code decides: no pair any more.
        {"l6", "H", K::Whole, 1, 0, 65535, 0, false},
        {"01", "", K::Any, 1, 0, 0, 252, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.packCode);
        const DownlinkEncoder::Form f = DownlinkEncoder::form(c.uri, c.packCode);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.low, c.low);
        EXPECT_EQ(f.high, c.high);
        EXPECT_EQ(f.maxBytes, c.maxBytes);
        EXPECT_EQ(f.limits, c.limits);
    }
}

}  // namespace
}  // namespace ostrel
