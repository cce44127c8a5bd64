// The HTTPS web service with a certificate that must not be trusted (expired,
// self-signed, issued for another host) or one that never answers: the base
// data are not stored, and each request leaves exactly one failure entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>

#include "cloud/WebService.h"
#include "core/Config.h"
#include "core/Value.h"
#include "store/DBUtil.h"
#include "support/ChildProcess.h"
#include "support/HttpsPeer.h"
#include "support/TestCa.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kPid = "20123456789";

std::string reply() {
    return R"({"header": {"code": "000000"}, "body": {"product_id": "20123456789", "device_name": "stolen", "vessel_no": "X-1"}})";
}

// The openssl tool on the PATH.
std::string opensslPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    for (size_t b = 0; b <= dirs.size();) {
        size_t e = dirs.find(':', b);
        if (e == std::string::npos) e = dirs.size();
        const std::string candidate = dirs.substr(b, e - b) + "/openssl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        b = e + 1;
    }
    return "openssl";
}

bool openssl(const std::string& dir, const std::vector<std::string>& args) {
    ChildProcess p;
    std::vector<std::string> argv = {opensslPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.start({argv, {}, dir, dir + "/openssl.out", false})) return false;
    return p.waitExit(30000) == 0;
}

// A server certificate of `ca` whose validity ended in 2020.
std::optional<TestCa::ServerCert> expiredCert(const std::string& dir, const TestCa& ca) {
    const std::string cnf = dir + "/expired.cnf";
    if (!writeFile(dir + "/index.txt", "") || !writeFile(dir + "/serial", "1000\n") ||
        !writeFile(cnf,
                   "[ca]\ndefault_ca = d\n[d]\ndatabase = " + dir +
                       "/index.txt\nnew_certs_dir = " + dir + "\nserial = " + dir +
                       "/serial\ndefault_md = sha256\npolicy = p\n"
                       "copy_extensions = copy\nunique_subject = no\n[p]\ncommonName = supplied\n"))
        return std::nullopt;
    TestCa::ServerCert c{dir + "/expired.pem", dir + "/expired.key"};
    const std::string caKey = ca.caFile().substr(0, ca.caFile().size() - 4) + ".key";
    if (!openssl(dir, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                       "-keyout", c.keyFile, "-out", dir + "/expired.csr"}) ||
        !openssl(dir, {"ca", "-batch", "-notext", "-config", cnf, "-cert", ca.caFile(), "-keyfile",
                       caKey, "-startdate", "20200101000000Z", "-enddate", "20200201000000Z", "-in",
                       dir + "/expired.csr", "-out", c.certFile}))
        return std::nullopt;
    return c;
}

// A certificate that signs itself, for 127.0.0.1.
std::optional<TestCa::ServerCert> selfSignedCert(const std::string& dir) {
    TestCa::ServerCert c{dir + "/self.pem", dir + "/self.key"};
    if (!openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1", "-keyout", c.keyFile, "-out", c.certFile}))
        return std::nullopt;
    return c;
}

size_t failureEntries(const std::string& log) {
    static const std::regex entry(R"(\[line:\d+\] - )");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), entry), std::sregex_iterator()));
}

}  // namespace

TEST(WebServiceFault, UntrustedOrSilentServiceStoresNothingAndLogsOnceAPerRequest) {
    ASSERT_FALSE(builtDatabasePath().empty()) << "the database is not built";
    TestInstall install;
    TestCa ca(install.base(), "ca");
    ASSERT_TRUE(ca.ok()) << ca.error();
    ASSERT_TRUE(DBUtil::insertOrUpdateOne(
        "INSERT INTO realtime_data (product_id, device_name) VALUES (?, ?)",
        {Value(kPid), Value("own")}));

    struct Case {
        const char* name;
        std::optional<TestCa::ServerCert> cert;
        int delayMillis;
        const char* why;  // part of the logged failure
    };
    const std::vector<Case> cases = {
        {"expired certificate", expiredCert(install.base(), ca), 0, "certificate has expired"},
        {"self-signed certificate", selfSignedCert(install.base()), 0, "self-signed certificate"},
        {"certificate for another host", ca.issue("other", "DNS:cloud.example.com"), 0,
         "target host name"},
        {"never answers", ca.issue("slow", "IP:127.0.0.1"), 4000, "timed out after"},
    };
    ASSERT_TRUE(install.config().setAndSave("SERVER", "ca_file", Value(ca.caFile())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.cert) << "certificate not made: "
                            << readFile(install.base() + "/openssl.out");
        HttpsPeer peer(*c.cert);
        ASSERT_TRUE(peer.listening());
        peer.setResponse({200, reply(), c.delayMillis});
        ASSERT_TRUE(install.config().setAndSave("SERVER", "web_base_url", Value(peer.baseUrl())));

        const std::string before = install.errorLogText();
        WebService::getBasicDataFromCloud(kPid, true, &install.config());
        std::optional<std::string> url =
            WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0", true, &install.config());
        const std::string added = install.errorLogText().substr(before.size());

        EXPECT_FALSE(url.has_value());
        Records row = DBUtil::executeQuery(
            "SELECT device_name, vessol_no FROM realtime_data WHERE product_id = ?", {Value(kPid)});
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row.front().get("device_name").toText(), "own");
        EXPECT_TRUE(row.front().get("vessol_no").isNull() ||
                    row.front().get("vessol_no").toText().empty());
        EXPECT_EQ(failureEntries(added), 2u) << "one failure entry per request expected:\n"
                                             << added;
        EXPECT_NE(added.find(c.why), std::string::npos) << added;
        EXPECT_NE(added.find("/repeaterapp/getinfobyid"), std::string::npos) << added;
    }
}
