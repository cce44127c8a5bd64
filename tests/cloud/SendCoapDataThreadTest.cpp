#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cloud/CloudStatus.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/SendCoapDataThread.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kRecords =
    "[{'id': 101, 'product_id': '2012345678', 'uri': ' p4 ', 'param': ' pressure_alarm ', "
    "'val': ' 0.1,1.6 '}, {\"id\": 102, \"product_id\": \"2012345678\", \"uri\": \"l6\", "
    "\"param\": \"liquid_alarm\", \"val\": \"10,90\"}]";

class Relay : public CloudTest {
protected:
    void send(const QByteArray& message, bool withErrorLog = true,
              std::optional<int64_t> rowId = std::nullopt, Config* config = nullptr) {
        SendCoapDataThread sender(message, withErrorLog, config ? config : &install.config(),
                                  rowId);
        sender.run();
    }
    long long storeRow(const QByteArray& message) {
        EXPECT_TRUE(
            exec("INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                 "VALUES (?, 'N', 5, 5, '')",
                 {Value(hexOf(message))}));
        Records r = rows("SELECT max(id) AS id FROM rowdata_send");
        return r.empty() ? -1 : r[0].get("id").asInt();
    }
};

}  // namespace

TEST_F(Relay, SendsTheMessageAsOneDatagramToTheConfiguredRelay) {
    CloudStatus::reset();
    udp.setReply(QByteArray("\x60\x44\x12\x11", 4));
    const QByteArray message = relayMessage();
    send(message);
    EXPECT_EQ(CloudStatus::snapshot().relayDeliveredAt, kNow);
    std::vector<QByteArray> got = udp.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], message);
}

// Which replies count as delivered, and what a first attempt leaves behind.
TEST_F(Relay, ReplyKindsAndTheirOutcome) {
    struct Case {
        const char* name;
        QByteArray reply;
        bool delivered;
        char tag = 0x11;  // the message id's second byte
    } cases[] = {
        {"changed ack", QByteArray("\x60\x44\x12\x11", 4), true},
        {"not acceptable", QByteArray("\x60\x86\x12\x11", 4), true},
        // Too short to carry the message id: they answer nothing.
        {"empty datagram", QByteArray(), false},
        {"one byte", QByteArray("\x60", 1), false},
        {"changed ack for another message", QByteArray("\x60\x44\x12\x12", 4), false},
        {"content without marker at or after offset 4", QByteArray("\x60\x45\x12\xFF\x01\x02", 6),
         true, '\xFF'},
        {"content, empty record list", contentReply("[]"), true},
        {"content, records not parsable", contentReply("[{'id': 1,"), false},
        {"content, empty payload", contentReply(""), false},
        {"content, a record instead of a list", contentReply("{'id': 1}"), false},
        // Refused whole, never read as its first 20480 bytes.
        {"content longer than a reply may be",
         contentReply("[{'id': 1, 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '" +
                      QByteArray(SendCoapDataThread::maxReplySize, 'v') + "'}]"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
        udp.setReply(c.reply);
        const QByteArray message = relayMessage(c.tag);
        send(message);
        Records r = stored();
        if (c.delivered) {
            EXPECT_TRUE(r.empty());
        } else {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].get("content").toText(), hexOf(message));
            EXPECT_EQ(r[0].get("is_send").toText(), "N");
            EXPECT_EQ(r[0].get("res").toText(), "");
            EXPECT_EQ(r[0].get("create_time").asInt(), kNow);
            EXPECT_EQ(r[0].get("send_time").asInt(), kNow);
        }
    }
    EXPECT_TRUE(configLog().empty());
}

TEST_F(Relay, ProductIdReplyClosesOnlyPendingCloudEntriesOfThatInstrument) {
    const std::string pid = "201234567890";  // 12 bytes
    addEntry(5, pid, "1");
    addEntry(6, pid, "2");
    addEntry(0, pid, "1");             // made on this PC
    addEntry(7, "209999999999", "1");  // another instrument
    addEntry(8, pid, "3", Value(10));  // already closed
    addEntry(9, pid, "1", Value(11));  // has an end time
    addEntry(10, pid, "7");            // cancelled without an end time
    udp.setReply(contentReply(QByteArray::fromStdString(pid)));
    send(relayMessage());

    struct Expect {
        const char* status;
        Value endTime;
    } expected[] = {
        {"server", Value(kNow)}, {"server", Value(kNow)}, {"1", Value()}, {"1", Value()},
        {"3", Value(10)},        {"1", Value(11)},        {"7", Value()},
    };
    Records log = configLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].get("status").toText(), expected[i].status);
        EXPECT_EQ(log[i].get("end_time"), expected[i].endTime);
    }
    EXPECT_TRUE(stored().empty());
}

TEST_F(Relay, CloudRecordsAreStoredTrimmedAndOnlyOnce) {
    udp.setReply(contentReply(kRecords));
    send(relayMessage());
    send(relayMessage());  // the cloud repeats its entries
    // A list that repeats one known id and adds one new id.
    udp.setReply(
        contentReply("[{'id': 102, 'product_id': '2012345678', 'uri': 'l6', 'param': "
                     "'liquid_alarm', 'val': '20,80'}, {'id': 103, 'product_id': "
                     "2012345678, 'uri': 'i0', 'param': 'userips', 'val': '1.2.3.4:5'}]"));
    send(relayMessage());

    struct Expect {
        long long cloudId;
        const char* uri;
        const char* col;
        const char* val;
    } expected[] = {
        {101, "p4", "pressure_alarm", "0.1,1.6"},
        {102, "l6", "liquid_alarm", "10,90"},
        {103, "i0", "userips", "1.2.3.4:5"},
    };
    Records log = configLog();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].get("cloud_id").asInt(), expected[i].cloudId);
        EXPECT_EQ(log[i].get("product_id").toText(), "2012345678");
        EXPECT_EQ(log[i].get("uri").toText(), expected[i].uri);
        EXPECT_EQ(log[i].get("col_name").toText(), expected[i].col);
        EXPECT_EQ(log[i].get("val").toText(), expected[i].val);
        EXPECT_EQ(log[i].get("status").toText(), "1");
        EXPECT_EQ(log[i].get("create_time").asInt(), kNow);
        EXPECT_TRUE(log[i].get("end_time").isNull());
        EXPECT_EQ(log[i].get("creator_id").asInt(), 1);
    }
    EXPECT_TRUE(stored().empty());
    // Left out without a failure: the repeats leave no entry behind.
    EXPECT_EQ(install.errorLogText(), "");
}

// A bad record stops the list where it stands; the message is kept for resend.
TEST_F(Relay, BadRecordsStopTheListAndKeepTheMessage) {
    const std::string good =
        "{'id': 1, 'product_id': '2011111111', 'uri': 'p4', 'param': 'pressure_alarm', 'val': "
        "'1,2'}";
    const std::string later =
        "{'id': 3, 'product_id': '2011111111', 'uri': 'l6', 'param': 'liquid_alarm', 'val': '1,2'}";
    struct Case {
        std::string bad;
        const char* logged;
    } cases[] = {
        {"{'id': 2, 'product_id': '2011111111', 'uri': 'p4', 'param': 'pressure_alarm'}",
         "lacks \"val\""},
        {"{'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '1'}", "lacks \"id\""},
        {"{'id': 2, 'product_id': '2011111111', 'uri': 4, 'param': 'x', 'val': '1'}",
         "\"uri\" is not a text"},
        {"{'id': 2, 'product_id': '2011111111', 'uri': 'p4', 'param': None, 'val': '1'}",
         "\"param\" is not a text"},
        {"{'id': 2, 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': 1.5}",
         "\"val\" is not a text"},
        {"{'id': 2, 'product_id': ['20'], 'uri': 'p4', 'param': 'x', 'val': '1'}",
         "\"product_id\" is not a text"},
        {"{'id': 'two', 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '1'}",
         "\"id\" is not a whole number above 0"},
        {"{'id': 0, 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '1'}",
         "\"id\" is not a whole number above 0"},
        {"{'id': True, 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '1'}",
         "\"id\" is not a whole number above 0"},
        {"['id', 2]", "a braced record expected, found list"},
        {"'id'", "a braced record expected, found text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        const size_t logBefore = install.errorLogText().size();
        udp.setReply(contentReply(
            QByteArray::fromStdString("[" + good + ", " + c.bad + ", " + later + "]")));
        send(relayMessage());
        Records log = configLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].get("cloud_id").asInt(), 1);
        EXPECT_EQ(stored().size(), 1u);
        const std::string newLog = install.errorLogText().substr(logBefore);
        EXPECT_NE(newLog.find(c.logged), std::string::npos) << newLog;
        EXPECT_NE(newLog.find("relay reply record 1"), std::string::npos) << newLog;
    }
}

// A cloud entry that the downlink could not carry is refused and logged; the
// entries around it are stored and the message counts as delivered.
TEST_F(Relay, ValuesTheDownlinkCannotCarryAreRefusedAndTheRestTaken) {
    auto entry = [](int id, const char* uri, const char* param, const std::string& val) {
        return "{'id': " + std::to_string(id) + ", 'product_id': '2011111111', 'uri': '" + uri +
               "', 'param': '" + param + "', 'val': '" + val + "'}";
    };
    const std::string list = "[" + entry(1, "p4", "pressure_alarm", "0.2,1.6") + ", " +
                             entry(2, "k1", "config_quendry", std::string(15000, 'k')) + ", " +
                             entry(3, "s0", "dataup_interval", "70000") + ", " +
                             entry(4, "i1", "myips", std::string(300, '9')) + ", " +
                             entry(5, "p13", "out_pressure_alarm", "1.6") + ", " +
                             entry(6, "k1", "config_quendry", std::string(27, 'k')) + "]";
    udp.setReply(contentReply(QByteArray::fromStdString(list)));
    send(relayMessage());
    std::vector<long long> ids;
    for (const Record& r : configLog()) ids.push_back(r.get("cloud_id").asInt());
    EXPECT_EQ(ids, (std::vector<long long>{1, 6}));
    EXPECT_TRUE(stored().empty()) << "the message was kept although the reply was taken";
    const std::string log = install.errorLogText();
    for (const char* refused : {"cloud entry 2 (config_quendry of 2011111111) refused",
                                "cloud entry 3 (dataup_interval of 2011111111) refused",
                                "cloud entry 4 (myips of 2011111111) refused",
                                "cloud entry 5 (out_pressure_alarm of 2011111111) refused"})
        EXPECT_NE(log.find(refused), std::string::npos) << refused << "\n" << log;
    EXPECT_EQ(log.find(std::string(100, 'k')), std::string::npos)
        << "the refused text was logged whole";
}

TEST_F(Relay, IdGivenAsDigitTextIsTheSameEntry) {
    udp.setReply(
        contentReply("[{'id': '77', 'product_id': '2011111111', 'uri': 'p4', 'param': "
                     "'pressure_alarm', 'val': '1,2'}]"));
    send(relayMessage());
    udp.setReply(
        contentReply("[{'id': 77, 'product_id': '2011111111', 'uri': 'p4', 'param': "
                     "'pressure_alarm', 'val': '1,2'}]"));
    send(relayMessage());
    Records log = configLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].get("cloud_id").asInt(), 77);
}

TEST_F(Relay, CodeInAReplyIsNeitherRunNorStored) {
    const std::string marker = install.base() + "/ran";
    const std::string payloads[] = {
        "__import__('os').system('touch " + marker + "')",
        "[{'id': 1, 'product_id': __import__('os').system('touch " + marker +
            "'), 'uri': 'p4', "
            "'param': 'x', 'val': '1'}]",
        "[{'id': 1, 'product_id': '2011111111', 'uri': 'p4', 'param': 'x', 'val': '1'}] and "
        "__import__('os').system('touch " +
            marker + "')",
    };
    for (const auto& p : payloads) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
        udp.setReply(contentReply(QByteArray::fromStdString(p)));
        send(relayMessage());
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_TRUE(configLog().empty());
        EXPECT_EQ(stored().size(), 1u);
    }
    EXPECT_NE(install.errorLogText().find("unexpected word '__import__'"), std::string::npos);
}

TEST_F(Relay, NoReplyStoresTheMessageAndLogsItInHex) {
    const QByteArray message = relayMessage();
    auto started = std::chrono::steady_clock::now();
    send(message);  // the peer stays silent
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    Records r = stored();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].get("content").toText(), hexOf(message));
    EXPECT_EQ(r[0].get("res").toText(), "");
    const std::string log = install.errorLogText();
    const size_t timeout = log.find("timed out");
    const size_t hex = log.find(" - " + hexOf(message) + "\n");
    ASSERT_NE(timeout, std::string::npos) << log;
    ASSERT_NE(hex, std::string::npos) << log;
    EXPECT_LT(timeout, hex);
    EXPECT_NE(log.find("SendCoapDataThread.cpp [line:"), std::string::npos) << log;
}

TEST_F(Relay, WithoutErrorLogOnlyTheOutcomeIsRecorded) {
    struct Case {
        const char* name;
        std::optional<QByteArray> reply;
    } cases[] = {
        {"no reply", std::nullopt},
        {"bad records", contentReply("[{'id': 1}]")},
        {"code", contentReply("__import__('os')")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
        udp.setReply(c.reply);
        send(relayMessage(), false);
        EXPECT_EQ(stored().size(), 1u);
    }
    EXPECT_EQ(install.errorLogText(), "");
}

TEST_F(Relay, ResendOutcomeDeletesOrKeepsItsRow) {
    const QByteArray older = relayMessage(0x21);
    const QByteArray message = relayMessage(0x22);
    const long long keep = storeRow(older);
    const long long id = storeRow(message);

    send(message, true, id);  // silent peer: the resend fails
    Records r = stored();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].get("id").asInt(), id);
    EXPECT_EQ(r[1].get("create_time").asInt(), 5);
    EXPECT_NE(install.errorLogText().find("send fail n times from db N "), std::string::npos);

    udp.setAnswer(QByteArray("\x60\x86\0\0", 4));
    send(message, true, id);
    r = stored();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].get("id").asInt(), keep);
    EXPECT_NE(install.errorLogText().find("send to web from db is True "), std::string::npos);
}

TEST_F(Relay, RepliesFromAnotherPortAreIgnored) {
    // Only a stray datagram from another port: the sender keeps waiting and times out.
    udp.setStrayReply(contentReply(kRecords));
    send(relayMessage());
    EXPECT_TRUE(configLog().empty());
    EXPECT_EQ(stored().size(), 1u);

    // A stray datagram first, then the relay's own reply: the relay's reply counts.
    ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
    udp.setReply(QByteArray("\x60\x44\x12\x11", 4));
    send(relayMessage());
    EXPECT_TRUE(configLog().empty());
    EXPECT_TRUE(stored().empty());
}

// Only the datagram with the message's id is its reply: others (a forged reply
// for another message, one too long to read whole) are dropped and logged once
// while the sender waits out the rest of its 2 s.
TEST_F(Relay, OnlyTheDatagramWithTheMessageIdIsTheReply) {
    const QByteArray forged = QByteArray("\x60\x45\x7e\x01\xFF", 5) +
                              "[{'id': 9, 'product_id': '2011111111', 'uri': 'p4', 'param': "
                              "'pressure_alarm', 'val': '9.9,9.9'}]";
    const int limit = SendCoapDataThread::maxReplySize;
    const QByteArray tooLong = contentReply(QByteArray(limit, ' ') + "[]");
    // Content replies of exactly the limit and of one byte more.
    const QByteArray atLimit = contentReply(QByteArray(limit - 5 - 2, ' ') + "[]");
    const QByteArray overByOne = contentReply(QByteArray(limit - 5 - 1, ' ') + "[]");
    struct Case {
        const char* name;
        std::vector<QByteArray> leading;  // from the relay's port, before the answer
        std::optional<QByteArray> answer;
        bool delivered;
        size_t entries;
        const char* logged;
    } cases[] = {
        {"forged, then the reply", {forged}, contentReply(kRecords), true, 2, "message 7e01"},
        {"forged only", {forged, forged, forged}, std::nullopt, false, 0, "3 datagrams in all"},
        {"too long, then the reply",
         {tooLong},
         QByteArray("\x60\x44\x12\x11", 4),
         true,
         0,
         "longer than 20480 bytes"},
        {"one byte over the limit only", {overByOne}, std::nullopt, false, 0, "longer than 20480"},
        {"exactly the limit", {}, atLimit, true, 0, ""},
    };
    ASSERT_EQ(atLimit.size(), limit);
    ASSERT_EQ(overByOne.size(), limit + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM rowdata_send"));
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        udp.setLeadingReplies(c.leading);
        udp.setReply(c.answer);
        const size_t lines = install.errorLogLines();
        const auto started = std::chrono::steady_clock::now();
        send(relayMessage());
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(stored().size(), c.delivered ? 0u : 1u);
        EXPECT_EQ(configLog().size(), c.entries) << "a forged reply was taken in";
        const std::string log = install.errorLogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (!c.delivered) {
            EXPECT_GE(waited, std::chrono::milliseconds(1900))
                << "the sender stopped waiting early";
            // The drop entry, the count of drops (more than one), the time-out, the message.
            EXPECT_LE(install.errorLogLines(), lines + 4);
        }
    }
    udp.setLeadingReplies({});
}

TEST_F(Relay, UnreachableRelayStoresTheMessage) {
    // A port nobody listens on: the kernel reports the refusal.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int closedPort = ntohs(addr.sin_port);
    ::close(fd);
    setConfig("SERVER", "coap_port", Value(closedPort));
    CloudStatus::reset();
    send(relayMessage());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(CloudStatus::snapshot().relayDeliveredAt, 0);
    EXPECT_NE(install.errorLogText().find("relay 127.0.0.1:" + std::to_string(closedPort)),
              std::string::npos);
}

TEST_F(Relay, SenderWithoutConfigurationUsesTheSharedObject) {
    // The file names a dead port; the shared object, the truth while the
    // program runs, names the peer.
    Config file;
    ASSERT_TRUE(file.load(install.configPath()));
    ASSERT_TRUE(file.setAndSave("SERVER", "coap_port", Value(1)));
    udp.setReply(QByteArray("\x60\x44\x12\x11", 4));
    SendCoapDataThread sender(relayMessage(), true, nullptr);
    sender.run();
    EXPECT_EQ(udp.received().size(), 1u);
    EXPECT_TRUE(stored().empty());
}

TEST_F(Relay, StartRunsTheSenderOnItsOwnThread) {
    udp.setReply(contentReply(kRecords));
    const QByteArray message = relayMessage();
    ASSERT_TRUE(SendCoapDataThread::start(message, true, &install.config()));
    ASSERT_TRUE(udp.waitForReceived(1, 3000));
    EXPECT_EQ(udp.received()[0], message);
    // The outcome lands in the database once the reply is handled.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (configLog().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(configLog().size(), 2u);
    // Let the sender finish its outcome record before the installation goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(Relay, ParallelResendsEachSettleTheirOwnRow) {
    udp.setResponder([](const QByteArray& got) -> std::optional<QByteArray> {
        // Answer only the even tags: the odd ones stay stored.
        if (static_cast<unsigned char>(got[3]) % 2) return std::nullopt;
        return QByteArray("\x60\x44", 2) + got.mid(2, 2);
    });
    std::vector<long long> ids;
    for (char tag = 0x30; tag < 0x36; ++tag) ids.push_back(storeRow(relayMessage(tag)));
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_TRUE(SendCoapDataThread::start(relayMessage(static_cast<char>(0x30 + i)), true,
                                              &install.config(), ids[i]));
    ASSERT_TRUE(udp.waitForReceived(ids.size(), 5000));
    // The odd ones time out after 2 s; wait for both resend messages of every sender.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    auto count = [&](const std::string& text) {
        const std::string log = install.errorLogText();
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    };
    while ((count("send to web from db is True ") < 3 ||
            count("send fail n times from db N ") < 3 || stored().size() != 3) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Records r = stored();
    ASSERT_EQ(r.size(), 3u);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].get("id").asInt(), ids[2 * i + 1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
