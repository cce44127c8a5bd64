#pragma once
// Shared pieces of the cloud link tests: a temporary installation whose relay
// points at a UDP peer, a fixed clock, and short-hands for the database.

#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/Config.h"
#include "core/Value.h"
#include "core/ValueText.h"
#include "store/DBUtil.h"
#include "support/ManualClock.h"
#include "support/TestEnv.h"
#include "support/UdpPeer.h"

namespace ostrel::test {

inline constexpr int64_t kNow = 1700000000;

// A telemetry report in its relay form: uri "05", 40 payload bytes, the receive
// time and the PC's address.
inline QByteArray relayMessage(char tag = 0x11) {
    QByteArray m;
    m.append('\x40').append('\x02').append('\x12').append(tag).append('\xB2').append("05").append(
        '\xFF');
    for (int i = 0; i < 40; ++i) m.append(static_cast<char>(i * 7 + tag));
    m.append("\x65\x53\xf1\x00", 4);
    m.append("00e04c6812ab");
    return m;
}

// A Content acknowledgement carrying `payload` after the 0xFF marker.
inline QByteArray contentReply(const QByteArray& payload) {
    return QByteArray("\x60\x45\x12\x11\xFF", 5) + payload;
}

inline std::string hexOf(const QByteArray& b) {
    return toHex(b.constData(), static_cast<size_t>(b.size()));
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(builtDatabasePath().empty()) << "the database file is not built";
        Clock::install(std::make_shared<ManualClock>(kNow * 1000));
        setConfig("SERVER", "coap_host", Value("127.0.0.1"));
        setConfig("SERVER", "coap_port", Value(udp.port()));
    }
    void TearDown() override { Clock::install(nullptr); }

    void setConfig(const std::string& section, const std::string& key, const Value& value) {
        std::string error;
        ASSERT_TRUE(install.config().setAndSave(section, key, value, &error)) << error;
    }
    // The configuration file as the program would read it afresh.
    std::string fileValue(const std::string& section, const std::string& key) {
        Config fresh;
        fresh.load(install.configPath());
        return fresh.text(section, key).value_or("<missing>");
    }

    Records rows(const std::string& sql, const Params& params = {}) {
        return DBUtil::executeQuery(sql, params);
    }
    bool exec(const std::string& sql, const Params& params = {}) {
        return DBUtil::insertOrUpdateOne(sql, params);
    }
    Records configLog() {
        return rows(
            "SELECT cloud_id, product_id, uri, col_name, val, status, create_time, end_time, "
            "creator_id FROM device_config_log ORDER BY id");
    }
    Records stored() {
        return rows(
            "SELECT id, content, is_send, create_time, send_time, res FROM rowdata_send ORDER BY "
            "id");
    }
    void addEntry(long long cloudId, const std::string& productId, const std::string& status,
                  const Value& endTime = Value(), const std::string& col = "pressure_alarm") {
        ASSERT_TRUE(
            exec("INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                 "create_time, end_time, creator_id) VALUES (?, ?, 'p4', ?, '0.1,1.6', ?, 1, ?, ?)",
                 {Value(cloudId), Value(productId), Value(col), Value(status), endTime,
                  Value(cloudId > 0 ? 1 : 0)}));
    }

    TestInstall install;
    UdpPeer udp;
};

}  // namespace ostrel::test
