// Relay replies under libFuzzer: the first byte of an input chooses the race,
// the rest is a datagram a UDP peer on 127.0.0.1 answers the relay sender with.
//   0: the datagram, with the message's id, is the reply.
//   bit 0: the datagram keeps an id other than the message's (forged) and a
//          plain acknowledgement with the right id follows it.
//   bit 1: the datagram, with the right id, is made one byte longer than a
//          reply may be, and the plain acknowledgement follows it.
// The sender takes in the reply against a temporary installation and database.
// Whatever the reply holds: no entry without the cloud's own positive
// identifier, nothing taken from a forged or an oversized datagram, a message
// that is not taken as delivered is kept for resending and its failure is in
// the error log, and the configuration file still loads.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud/SendCoapDataThread.h"
#include "core/Config.h"
#include "core/Value.h"
#include "store/DBUtil.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"
#include "support/UdpPeer.h"

using namespace ostrel;

namespace {

struct Harness {
    test::TestInstall install;
    test::UdpPeer peer;
    QByteArray message = QByteArray::fromHex("4002a1b2b26f32ff0000303900000000");
    long runs = 0;

    Harness() {
        Config& c = install.config();
        c.set("SERVER", "coap_host", Value("127.0.0.1"));
        c.set("SERVER", "coap_port", Value(static_cast<long long>(peer.port())));
        // Upgrade notices ask the web service; nothing listens there.
        c.set("SERVER", "web_base_url", Value("https://127.0.0.1:9"));
        if (!c.save()) std::abort();
    }

    long long count(const std::string& sql) {
        std::optional<Records> rows = test::selectRows(install.dbPath(), sql);
        if (!rows || rows->size() != 1) {
            std::fprintf(stderr, "cannot read the database: %s\n", sql.c_str());
            std::abort();
        }
        return rows->front().get("n").asInt();
    }

    off_t errorLogSize() const {
        struct stat st {};
        return ::stat((install.base() + "/log/error.log").c_str(), &st) == 0 ? st.st_size : 0;
    }

    // Keeps the files small over millions of runs.
    void tidy() {
        if (++runs % 2000 != 0) return;
        test::selectRows(install.dbPath(), "DELETE FROM rowdata_send");
        test::selectRows(install.dbPath(), "DELETE FROM device_config_log");
        if (::truncate((install.base() + "/log/error.log").c_str(), 0) != 0) std::abort();
    }
};

Harness& harness() {
    static Harness h;
    return h;
}

[[noreturn]] void fail(const char* what, const QByteArray& reply) {
    std::fprintf(stderr, "%s; reply %s\n", what, reply.toHex().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int limit = SendCoapDataThread::maxReplySize;
    if (size < 1 || size > static_cast<size_t>(limit) + 1) return 0;
    Harness& h = harness();
    h.tidy();
    const uint8_t mode = data[0];
    const bool forged = (mode & 1) != 0;
    const bool oversized = !forged && (mode & 2) != 0;
    QByteArray reply(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (reply.size() < 4) reply.append(QByteArray(4 - reply.size(), '\0'));
    const char id2 = h.message[2], id3 = h.message[3];
    if (forged) {
        if (reply[2] == id2 && reply[3] == id3) reply[3] = static_cast<char>(id3 ^ 1);
    } else {
        reply[2] = id2;
        reply[3] = id3;
    }
    if (oversized && reply.size() <= limit) reply.append(QByteArray(limit + 1 - reply.size(), ' '));
    const QByteArray ack = QByteArray("\x60\x44", 2) + h.message.mid(2, 2);
    if (forged || oversized) {
        h.peer.setLeadingReplies({reply});
        h.peer.setReply(ack);
    } else {
        h.peer.setLeadingReplies({});
        h.peer.setReply(reply);
    }

    const long long keptBefore = h.count("SELECT count(*) AS n FROM rowdata_send");
    const long long entriesBefore = h.count("SELECT count(*) AS n FROM device_config_log");
    const off_t logBefore = h.errorLogSize();

    SendCoapDataThread sender(h.message, true, &h.install.config());
    sender.run();

    const long long kept = h.count("SELECT count(*) AS n FROM rowdata_send") - keptBefore;
    const long long entries =
        h.count("SELECT count(*) AS n FROM device_config_log") - entriesBefore;
    if (kept < 0 || kept > 1) fail("resend store changed by more than the message", reply);
    if (kept == 1 && h.errorLogSize() <= logBefore)
        fail("message kept without a logged failure", reply);
    if (h.count(
            "SELECT count(*) AS n FROM device_config_log WHERE cloud_id IS NULL OR cloud_id <= 0 "
            "OR status NOT IN ('1', 'server')") != 0)
        fail("entry stored without the cloud's identifier", reply);
    if (forged || oversized) {
        if (entries != 0) fail("a forged or oversized datagram was taken in", reply);
        if (kept != 0) fail("the acknowledgement after a dropped datagram did not count", reply);
    }
    const bool content = reply.size() >= 2 && reply[0] == '\x60' && reply[1] == '\x45';
    if (!content && (kept != 0 || entries != 0))
        fail("a reply without content changed the store", reply);

    Config again;
    std::string error;
    if (!again.load(h.install.configPath(), &error) || !again.hasKey("DEFAULT", "machex"))
        fail(("configuration no longer loads: " + error).c_str(), reply);
    return 0;
}
