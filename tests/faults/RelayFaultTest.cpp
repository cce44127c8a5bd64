// The cloud relay misbehaving in turn: silent, then answering with a flood of
// malformed replies, then a spoofed reply from another port; and forged replies
// from the relay's own address and port that do not carry the message's id. Every message is
// kept for resending and its failure logged, nothing is stored from the bad
// replies and nothing in them is run; once the relay answers properly the
// resend cycle delivers every kept message.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "cloud/SendCoapDataThread.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/Value.h"
#include "processing/handleDataThread.h"
#include "store/DBUtil.h"
#include "support/TestEnv.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

QByteArray message(int n) {
    QByteArray m = QByteArray::fromHex("400212b2b23035ff");
    for (int i = 0; i < 44; ++i) m.append(static_cast<char>(n * 31 + i));
    return m.append("00e04c6812ab");
}

QByteArray content(const std::string& payload) {
    return QByteArray::fromHex("60451211ff") +
           QByteArray(payload.data(), static_cast<int>(payload.size()));
}

long long scalar(const std::string& sql) {
    Records r = DBUtil::executeQuery(sql);
    return r.empty() ? -1 : r.front().begin()->second.asInt();
}

class RelayFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(builtDatabasePath().empty()) << "the database is not built";
        Config& c = install_.config();
        ASSERT_TRUE(c.setAndSave("SERVER", "coap_host", Value("127.0.0.1")));
        ASSERT_TRUE(
            c.setAndSave("SERVER", "coap_port", Value(static_cast<long long>(peer_.port()))));
        ASSERT_TRUE(c.setAndSave("SERVER", "web_base_url", Value("https://127.0.0.1:9")));
        marker_ = install_.base() + "/ran";
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- error.log\n" << install_.errorLogText();
    }

    // Sends each message on its own sender, all at once, and waits for them.
    void send(const std::vector<QByteArray>& messages) {
        std::vector<std::thread> senders;
        for (const QByteArray& m : messages)
            senders.emplace_back(
                [this, m] { SendCoapDataThread(m, true, &install_.config()).run(); });
        for (std::thread& t : senders) t.join();
    }
    long long kept() { return scalar("SELECT count(*) FROM rowdata_send"); }
    long long entries() { return scalar("SELECT count(*) FROM device_config_log"); }

    TestInstall install_;
    UdpPeer peer_;
    std::string marker_;
};

}  // namespace

TEST_F(RelayFault, SilentThenMalformedThenSpoofedNothingStoredNothingRunNothingLost) {
    const std::string configBefore = readFile(install_.configPath());
    std::vector<QByteArray> sent;
    int n = 0;

    // 1. Silent relay: every message waits its 2 s and is kept.
    std::vector<QByteArray> silent = {message(++n), message(++n), message(++n)};
    size_t lines = install_.errorLogLines();
    send(silent);
    sent.insert(sent.end(), silent.begin(), silent.end());
    EXPECT_EQ(kept(), 3);
    EXPECT_GE(install_.errorLogLines(), lines + 3);

    // 2. A flood of malformed replies, one kind per message, all at once.
    const std::string run = "__import__('os').system('touch " + marker_ + "')";
    const std::vector<std::pair<const char*, QByteArray>> malformed = {
        {"records cut off", content("[{'id': 5, 'product_id': '20123', 'uri'")},
        {"code instead of data", content(run)},
        {"code inside a record",
         content("[{'id': 6, 'product_id': '20123', 'uri': 'p4', 'param': 'x', 'val': " + run +
                 "}]")},
        {"product id that is no UTF-8",
         QByteArray::fromHex("60451211ff") + QByteArray("20123\xff\xfe"
                                                        "45678",
                                                        12)},
        {"records not braced", content("[1, 2, 3]")},
        {"cloud id zero",
         content("[{'id': 0, 'product_id': '20123', 'uri': 'p4', 'param': 'x', 'val': '1'}]")},
        {"nesting beyond the reader's depth",
         content(std::string(200, '[') + std::string(200, ']'))},
        {"binary noise", content(std::string("\x00\x01\x02\xff\x80{[", 7))},
    };
    std::vector<QByteArray> flood;
    std::map<QByteArray, QByteArray> replyFor;
    for (const auto& [name, reply] : malformed) {
        flood.push_back(message(++n));
        replyFor[flood.back()] = reply;
    }
    peer_.setResponder([&replyFor](const QByteArray& got) -> std::optional<QByteArray> {
        auto it = replyFor.find(got);
        if (it == replyFor.end()) return std::nullopt;
        return UdpPeer::withIdOf(got, it->second);
    });
    lines = install_.errorLogLines();
    send(flood);
    sent.insert(sent.end(), flood.begin(), flood.end());
    EXPECT_EQ(kept(), 3 + static_cast<long long>(malformed.size()))
        << "a malformed reply counted as delivered";
    EXPECT_GE(install_.errorLogLines(), lines + malformed.size())
        << "not every malformed reply was logged";
    EXPECT_EQ(entries(), 0) << "an entry was stored from a malformed reply";

    // 3. A reply from another port with well-formed records: not the relay's, not taken.
    peer_.setResponder(nullptr);
    peer_.setStrayReply(
        content("[{'id': 77, 'product_id': '20123', 'uri': 'p4', 'param': 'dataup_interval', "
                "'val': '5'}]"));
    const QByteArray spoofed = message(++n);
    send({spoofed});
    sent.push_back(spoofed);
    peer_.setStrayReply(std::nullopt);
    EXPECT_EQ(kept(), static_cast<long long>(sent.size()));
    EXPECT_EQ(entries(), 0) << "the spoofed reply was taken in";

    EXPECT_FALSE(fs::exists(marker_)) << "text from a reply was run";
    EXPECT_EQ(readFile(install_.configPath()), configBefore);

    // 4. The relay answers again: the resend cycles deliver every kept message.
    peer_.setAnswer(QByteArray::fromHex("60440000"));
    handleDataThread proc(&install_.config(), &install_.dataQueue(), &install_.commandQueue());
    const bool drained = waitUntil(
        [&] {
            if (kept() == 0) return true;
            proc.resendStored();
            return false;
        },
        60000, 1000);
    EXPECT_TRUE(drained) << kept() << " messages still kept";
    std::set<QByteArray> received;
    for (const QByteArray& d : peer_.received()) received.insert(d);
    for (const QByteArray& m : sent)
        EXPECT_TRUE(received.count(m)) << "lost: " << m.toHex().toStdString();
    EXPECT_EQ(entries(), 0);
}

// A sprayer that fakes the relay's address and port: every datagram carries
// pending alarm limits, none carries the id of the message it races. Nothing
// of them is stored, each sender logs them once, and a message whose real
// reply never comes is kept for resending, not counted as delivered.
TEST_F(RelayFault, ForgedRepliesWithAnotherMessageIdChangeNothing) {
    std::vector<QByteArray> forged;
    for (int i = 0; i < 30; ++i) {
        QByteArray f = content("[{'id': " + std::to_string(900 + i) +
                               ", 'product_id': '20123', 'uri': 'p4', 'param': 'pressure_alarm', "
                               "'val': '9.9,9.9'}]");
        f[2] = static_cast<char>(i);  // every id but the message's own
        f[3] = static_cast<char>(0x5a);
        forged.push_back(f);
    }
    peer_.setLeadingReplies(forged);

    // The relay does not answer: the forged datagrams alone, for six messages at once.
    std::vector<QByteArray> unanswered;
    for (int n = 1; n <= 6; ++n) unanswered.push_back(message(100 + n));
    size_t lines = install_.errorLogLines();
    send(unanswered);
    EXPECT_EQ(kept(), 6) << "a message counted as delivered on a forged reply";
    EXPECT_EQ(entries(), 0) << "forged limits were stored";
    // Per sender: the first drop, the count of drops, the time-out and the message.
    EXPECT_LE(install_.errorLogLines(), lines + 6 * 4) << "the forged datagrams flooded the log";
    EXPECT_NE(install_.errorLogText().find("30 datagrams in all dropped"), std::string::npos);

    // The relay answers after the forged datagrams: its reply counts, theirs do not.
    peer_.setAnswer(QByteArray::fromHex("60440000"));
    send({message(200)});
    EXPECT_EQ(kept(), 6);
    EXPECT_EQ(entries(), 0);
    peer_.setLeadingReplies({});
}
