// The link with the real store and relay behind it: pending changes from the
// generated database go out in Content replies, accepted reports reach a UDP
// relay on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Frames.h"
#include "LineFixture.h"
#include "core/Config.h"
#include "store/DBSqlHandle.h"
#include "support/SqliteRows.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

using ostrel::test::waitUntil;

using namespace ostrel;
using namespace ostrel::test;
using PR = SerialPort::PollResult;

namespace {
std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }

}  // namespace

class StoreLine : public LineFixture {
protected:
    void SetUp() override {
        LineFixture::SetUp();
        if (builtDatabasePath().empty()) GTEST_SKIP() << "database not built";
        port_->setDownlinkSource(SerialPort::storeDownlinkSource());
    }
    size_t pending(const std::string& uri) {
        auto rows = selectRows(install_.dbPath(),
                               "SELECT id FROM device_config_log WHERE product_id = ? AND uri = ? "
                               "AND status = '1' AND end_time IS NULL",
                               {Value("201001"), Value(uri)});
        return rows ? rows->size() : 0;
    }
};

TEST_F(StoreLine, PendingChangeGoesOutInTheContentReply) {
    struct Case {
        const char* uri;
        const char* column;
        const char* val;
        const char* downlink;  // after the reply tail
    };
    const std::vector<Case> cases = {
        {"s0", "dataup_interval", "600", "73300000 0258"},
        {"p4", "pressure_alarm", "0.2,1.6", "70340000 3e4ccccd 3fcccccd"},
        {"t4", "temperature_alarm", "-196,60", "74340000 ff3c 003c"},
    };
    uint16_t id = 0x4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{
            {"product_id", "201001"}, {"uri", c.uri}, {"col_name", c.column}, {"val", c.val}}}));
        EXPECT_EQ(deliver(telemetryMessage(++id)), PR::Replied);
        const QByteArray expected =
            hexBytes("60 45") + Be().u16(id).b + hexBytes("ff 00 00 03 e9") + hexBytes(c.downlink);
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
        // Not marked as sent: it goes out again until the instrument confirms it.
        EXPECT_EQ(pending(c.uri), 1u);
        ASSERT_TRUE(DBSqlHandle::cancelConfigLog("201001", c.column));
    }
    // The short form of the reply: Content of uri s0, pack code H, value 600 is 15 bytes.
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", "201001"},
                                                    {"uri", "s0"},
                                                    {"col_name", "dataup_interval"},
                                                    {"val", "600"}}}));
    EXPECT_EQ(deliver(telemetryMessage(0x4100)), PR::Replied);
    EXPECT_EQ(written(15).size(), 15);
    // With nothing pending for another instrument, its reply is Changed.
    Telemetry other;
    other.device = 1002;
    EXPECT_EQ(deliver(telemetryMessage(0x4101, other)), PR::Replied);
    EXPECT_EQ(hexOf(written(9)), "60444101ff000003ea");
}

TEST_F(StoreLine, UnencodablePendingChangeIsWithdrawnAndGivesChanged) {
    // One number where the pressure alarm needs two, stored before values were
    // checked: logged, withdrawn, and the reply carries no downlink.
    std::string error;
    ASSERT_TRUE(insertRow(install_.dbPath(), "device_config_log",
                          Record{{"cloud_id", 0},
                                 {"product_id", "201001"},
                                 {"uri", "p4"},
                                 {"col_name", "pressure_alarm"},
                                 {"val", "1.6"},
                                 {"status", "1"},
                                 {"create_time", 1},
                                 {"creator_id", 0}},
                          &error))
        << error;
    EXPECT_EQ(deliver(telemetryMessage(0x4200)), PR::Replied);
    EXPECT_EQ(hexOf(written(9)), "60444200ff000003e9");
    EXPECT_NE(errors().find("getDownConfig(201001)"), std::string::npos);
    EXPECT_EQ(pending("p4"), 0u);
    // It no longer holds back a later change of that instrument.
    ASSERT_TRUE(DBSqlHandle::inserConfigLog({Record{{"product_id", "201001"},
                                                    {"uri", "s0"},
                                                    {"col_name", "dataup_interval"},
                                                    {"val", "600"}}}));
    EXPECT_EQ(deliver(telemetryMessage(0x4201)), PR::Replied);
    EXPECT_EQ(hexOf(written(15)), "60454201ff000003e9733000000258");
}

TEST_F(StoreLine, AcceptedReportsReachTheRelay) {
    UdpPeer relay;  // silent: every sender waits out its time and keeps the message
    ASSERT_TRUE(install_.config().set("SERVER", "coap_host", Value("127.0.0.1")));
    ASSERT_TRUE(install_.config().set("SERVER", "coap_port", Value(relay.port())));
    port_->setRelayStarter(SerialPort::cloudRelayStarter(install_.config()));

    const QByteArray report = telemetryMessage(0x5000);
    EXPECT_EQ(deliver(report), PR::Replied);
    const QByteArray put = request(0x03, 0x5001, "p4", Be().u32(1001).f32(0.1f).f32(1.6f).b);
    EXPECT_EQ(deliver(put), PR::Replied);
    const QByteArray refused = request(0x03, 0x5002, "p4", Be().u32(1001).b);
    EXPECT_EQ(deliver(refused), PR::Replied);

    ASSERT_TRUE(relay.waitForReceived(2, 5000));
    // One sender thread per message: they may arrive in either order.
    std::vector<std::string> got;
    for (const QByteArray& d : relay.received()) got.push_back(hexOf(d));
    std::sort(got.begin(), got.end());
    const QByteArray form = hexBytes("40 02 50 00 b2 30 35 ff") + Telemetry().payload() +
                            Be().u32(static_cast<uint32_t>(nowSeconds())).b +
                            QByteArray("00e04c6812ab");
    std::vector<std::string> expected = {hexOf(form), hexOf(put)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // Both senders end by storing their unanswered message.
    EXPECT_TRUE(waitUntil(
        [&] {
            auto rows = selectRows(install_.dbPath(), "SELECT id FROM rowdata_send");
            return rows && rows->size() == 2;
        },
        10000));
    EXPECT_EQ(relay.received().size(), 2u);  // the refused PUT is not relayed
}
