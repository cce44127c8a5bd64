// Relay replies under libFuzzer: each input is the one datagram a UDP peer on
// 127.0.0.1 answers the relay sender with. The sender takes in the reply against
// a temporary installation and database. Whatever the reply holds: no entry
// without the cloud's own positive identifier, a message that is not taken as
// delivered is kept for resending and its failure is in the error log, and the
// configuration file still loads.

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
    if (size > static_cast<size_t>(SendCoapDataThread::maxReplySize)) return 0;
    Harness& h = harness();
    h.tidy();
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    h.peer.setReply(reply);

    const long long keptBefore = h.count("SELECT count(*) AS n FROM rowdata_send");
    const long long entriesBefore = h.count("SELECT count(*) AS n FROM device_config_log");
    const off_t logBefore = h.errorLogSize();

    SendCoapDataThread sender(h.message, true, &h.install.config());
    sender.run();

    const long long kept = h.count("SELECT count(*) AS n FROM rowdata_send") - keptBefore;
    const long long entries = h.count("SELECT count(*) AS n FROM device_config_log") - entriesBefore;
    if (kept < 0 || kept > 1) fail("resend store changed by more than the message", reply);
    if (kept == 1 && h.errorLogSize() <= logBefore) fail("message kept without a logged failure", reply);
    if (h.count("SELECT count(*) AS n FROM device_config_log WHERE cloud_id IS NULL OR cloud_id <= 0 "
                "OR status NOT IN ('1', 'server')") != 0)
        fail("entry stored without the cloud's identifier", reply);
    const bool content = size >= 2 && data[0] == 0x60 && data[1] == 0x45;
    if (!content && (kept != 0 || entries != 0)) fail("a reply without content changed the store", reply);

    Config again;
    std::string error;
    if (!again.load(h.install.configPath(), &error) || !again.hasKey("DEFAULT", "machex"))
        fail(("configuration no longer loads: " + error).c_str(), reply);
    return 0;
}
