#include <gtest/gtest.h>

#include "cloud/RelayReply.h"

using namespace ostrel;

namespace {
QByteArray content(const QByteArray& payload) {
    return QByteArray("\x60\x45\x00\x01\xFF", 5) + payload;
}
}  // namespace

TEST(RelayReply, KindOfReply) {
    struct Case {
        const char* name;
        QByteArray reply;
        RelayReply::Kind kind;
        bool error;
    } cases[] = {
        {"changed", QByteArray("\x60\x44\x00\x01", 4), RelayReply::Kind::Plain, false},
        {"not acceptable with bytes", QByteArray("\x60\x86\x00\x01\xFF[x]", 8),
         RelayReply::Kind::Plain, false},
        {"empty", QByteArray(), RelayReply::Kind::Plain, false},
        {"content cut short", QByteArray("\x60\x45", 2), RelayReply::Kind::Plain, false},
        {"marker only before offset 4", QByteArray("\x60\x45\xFF\xFF[]", 6),
         RelayReply::Kind::Plain, false},
        {"product id", content("201234567890"), RelayReply::Kind::ProductId, false},
        {"product id not UTF-8", content("20123456789\xFF"), RelayReply::Kind::ProductId, true},
        {"11 bytes are a list attempt", content("20123456789"), RelayReply::Kind::Records, true},
        {"13 bytes are a list attempt", content("2012345678901"), RelayReply::Kind::Records, true},
        {"empty list", content("[]"), RelayReply::Kind::Records, false},
        {"empty payload", content(""), RelayReply::Kind::Records, true},
        {"marker at offset 6", QByteArray("\x60\x45\x00\x01\x02\x03\xFF", 7) + "[]",
         RelayReply::Kind::Records, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayReply r = RelayReply::read(c.reply);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.error.has_value(), c.error) << r.error.value_or("");
        EXPECT_TRUE(r.records.empty());
    }
    EXPECT_EQ(RelayReply::read(content("201234567890")).productId, "201234567890");
}

TEST(RelayReply, RecordsUpToTheFirstBadOne) {
    RelayReply r =
        RelayReply::read(content("[{'id': 1, 'product_id': '2011111111', 'uri': ' p4\\t', 'param': "
                                 "'\\npressure_alarm ', 'val': "
                                 "'  0.1, 1.6  '}, {'id': '2', 'product_id': 2022222222, 'uri': "
                                 "'v0', 'param': 'velmora_back', "
                                 "'val': '2.2.0.0', 'extra': [1, {'x': None}]}, {'id': 3}, {'id': "
                                 "4, 'product_id': 'x', 'uri': "
                                 "'a', 'param': 'b', 'val': 'c'}]"));
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].id, 1);
    EXPECT_EQ(r.records[0].productId, "2011111111");
    EXPECT_EQ(r.records[0].uri, "p4");
    EXPECT_EQ(r.records[0].param, "pressure_alarm");
    EXPECT_EQ(r.records[0].val, "0.1, 1.6");
    EXPECT_EQ(r.records[1].id, 2);
    EXPECT_EQ(r.records[1].productId, "2022222222");
    EXPECT_EQ(r.records[1].param, "velmora_back");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "relay reply record 2 lacks \"product_id\"");
}

TEST(RelayReply, ProductIdIsNotTrimmed) {
    RelayReply r = RelayReply::read(
        content("[{'id': 9, 'product_id': ' 2011 ', 'uri': 'p4', 'param': 'x', 'val': 'y'}]"));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].productId, " 2011 ");
}
