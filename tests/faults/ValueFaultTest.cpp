// Values too long or too large for the line: a cloud relay that hands out a
// 15,000-byte query text and out-of-range numbers, and entries that an older
// program stored unchecked. Nothing of them reaches the serial line, each is
// logged, and the instrument's valid change goes out in the next reply; no
// downlink is longer than 256 bytes. Real pty line, real UDP relay, real file.
#include <gtest/gtest.h>

#include <string>

#include "Frames.h"
#include "LineFixture.h"
#include "core/Config.h"
#include "support/SqliteRows.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::test;
using PR = SerialPort::PollResult;

namespace {

std::string hexOf(const QByteArray& b) { return b.toHex().toStdString(); }

std::string entry(int id, const char* uri, const char* param, const std::string& val) {
    return "{'id': " + std::to_string(id) + ", 'product_id': '201001', 'uri': '" + uri +
           "', 'param': '" + param + "', 'val': '" + val + "'}";
}

// The relay's acknowledgement of a message, carrying `records`, with the
// message's own id.
QByteArray answer(const QByteArray& got, const std::string& records) {
    const QByteArray ack = hexBytes("60 45") + got.mid(2, 2);
    if (records.empty()) return ack;
    return ack + hexBytes("ff") + QByteArray(records.data(), static_cast<int>(records.size()));
}

class ValueFault : public LineFixture {
protected:
    void SetUp() override {
        LineFixture::SetUp();
        if (builtDatabasePath().empty()) GTEST_SKIP() << "database not built";
        ASSERT_TRUE(install_.config().set("SERVER", "coap_host", Value("127.0.0.1")));
        ASSERT_TRUE(install_.config().set("SERVER", "coap_port", Value(relay_.port())));
        port_->setRelayStarter(SerialPort::cloudRelayStarter(install_.config()));
        port_->setDownlinkSource(SerialPort::storeDownlinkSource());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- error.log\n" << errors();
        LineFixture::TearDown();
    }
    // An entry as an older program stored it, before values were checked.
    void storeUnchecked(const char* uri, const char* col, const std::string& val) {
        std::string error;
        ASSERT_TRUE(insertRow(install_.dbPath(), "device_config_log",
                              Record{{"cloud_id", 0},
                                     {"product_id", "201001"},
                                     {"uri", uri},
                                     {"col_name", col},
                                     {"val", val},
                                     {"status", "1"},
                                     {"create_time", 1},
                                     {"creator_id", 0}},
                              &error))
            << error;
    }
    Records entries(const std::string& where) {
        return selectRows(install_.dbPath(),
                          "SELECT cloud_id, uri, status, end_time, length(val) AS bytes FROM "
                          "device_config_log WHERE " +
                              where + " ORDER BY id")
            .value_or(Records{});
    }
    size_t kept() {
        return selectRows(install_.dbPath(), "SELECT id FROM rowdata_send")
            .value_or(Records{})
            .size();
    }
    // The reply to one telemetry report; `downlink` after the tail, none for Changed.
    void reportAndExpect(uint16_t id, const std::string& downlink) {
        EXPECT_EQ(deliver(telemetryMessage(id)), PR::Replied);
        const QByteArray tail = Be().u16(id).b + hexBytes("ff 00 00 03 e9");
        const QByteArray expected = downlink.empty()
                                        ? hexBytes("60 44") + tail
                                        : hexBytes("60 45") + tail + hexBytes(downlink.c_str());
        EXPECT_EQ(hexOf(written(expected.size())), hexOf(expected));
    }

    UdpPeer relay_;
};

}  // namespace

TEST_F(ValueFault, OversizedValuesNeverReachTheLineAndHoldNothingBack) {
    // Left over from before the check: a 15,000-byte query text and an address
    // too long for any reply, both older than anything the cloud sends now.
    storeUnchecked("k1", "config_quendry", std::string(15000, 'k'));
    storeUnchecked("i1", "myips", std::string(32767, '1'));
    const std::string records = "[" + entry(11, "k1", "config_quendry", std::string(15000, 'q')) +
                                ", " + entry(12, "i1", "myips", std::string(300, '9')) + ", " +
                                entry(13, "s0", "dataup_interval", "70000") + ", " +
                                entry(14, "a0", "motion_switch", "1") + "]";
    relay_.setResponder([records](const QByteArray& got) -> std::optional<QByteArray> {
        return answer(got, records);
    });

    // The first report meets the stale entries: both withdrawn, nothing else
    // pending yet, so the reply is Changed and carries nothing.
    reportAndExpect(0x7001, "");
    const Records stale = entries("cloud_id = 0");
    ASSERT_EQ(stale.size(), 2u);
    for (const Record& r : stale) {
        EXPECT_EQ(r.get("status").toText(), "7") << r.get("uri").toText();
        EXPECT_FALSE(r.get("end_time").isNull()) << r.get("uri").toText();
    }

    // Its relay reply: the three values the line cannot take are refused and
    // logged, the valid one is stored, and the report counts as delivered.
    ASSERT_TRUE(waitUntil([&] { return !entries("cloud_id > 0").empty(); }, 5000));
    ASSERT_TRUE(
        waitUntil([&] { return errors().find("cloud entry 13") != std::string::npos; }, 5000));
    const Records cloud = entries("cloud_id > 0");
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].get("cloud_id").asInt(), 14);
    EXPECT_NE(
        errors().find("cloud entry 11 (config_quendry of 201001) refused: text of 15000 bytes is "
                      "longer than the 27 bytes"),
        std::string::npos);
    for (const char* refused : {"cloud entry 11 (config_quendry of 201001) refused",
                                "cloud entry 12 (myips of 201001) refused",
                                "cloud entry 13 (dataup_interval of 201001) refused"})
        EXPECT_NE(errors().find(refused), std::string::npos) << refused;
    EXPECT_EQ(kept(), 0u);

    // The next report carries the valid change; the withdrawn ones are not
    // logged again.
    const size_t lines = errorLines();
    relay_.setResponder(
        [](const QByteArray& got) -> std::optional<QByteArray> { return answer(got, ""); });
    reportAndExpect(0x7002, "61300000 01");
    EXPECT_TRUE(waitUntil([&] { return relay_.received().size() == 2; }, 5000));
    EXPECT_EQ(errorLines(), lines);
}

TEST_F(ValueFault, TheLongestTextGoesOutWholeAndOneByteMoreIsRefused) {
    const std::string longest(252, 'a');
    const std::string tooLong(253, 'b');
    const std::string records =
        "[" + entry(21, "i1", "myips", tooLong) + ", " + entry(22, "i0", "userips", longest) + "]";
    relay_.setResponder([records](const QByteArray& got) -> std::optional<QByteArray> {
        return answer(got, records);
    });
    reportAndExpect(0x7101, "");
    ASSERT_TRUE(waitUntil([&] { return !entries("cloud_id > 0").empty(); }, 5000));
    ASSERT_TRUE(
        waitUntil([&] { return errors().find("cloud entry 21") != std::string::npos; }, 5000));
    const Records cloud = entries("cloud_id > 0");
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud[0].get("cloud_id").asInt(), 22);
    // 4 bytes of uri field and 252 of text: the 256 a downlink may take.
    reportAndExpect(0x7102, "69300000" + QByteArray::fromStdString(longest).toHex().toStdString());
}
