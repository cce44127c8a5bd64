#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "cloud/CloudStatus.h"
#include "cloud/WebService.h"
#include "cloud/WebTestSupport.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kPid = "2012345678";

class Web : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(exec(
            "INSERT INTO realtime_data (product_id, media, vessel_type, create_time, update_time) "
            "VALUES (?, 3, 1, 1, 1)",
            {Value(kPid)}));
        ASSERT_TRUE(exec(
            "INSERT INTO realtime_data (product_id, media, vessel_type, create_time, update_time) "
            "VALUES ('2099999999', 4, 0, 1, 1)"));
    }
    Record row(const std::string& pid = kPid) {
        Records r = rows("SELECT * FROM realtime_data WHERE product_id = ?", {Value(pid)});
        return r.empty() ? Record() : r[0];
    }
    size_t logLines() { return install.errorLogLines(); }
};

}  // namespace

TEST_F(Web, RequestsCarryTheExactBodyAndNoHeadersOfTheirOwn) {
    web->setResponse({200, ok(R"({"product_id":"2012345678"})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_EQ(WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0"), std::nullopt);

    struct Expect {
        const char* path;
        const char* body;
    } expected[] = {
        {"/repeaterapp/getinfobyid", R"({"data":"{\"body\":{},\"header\":{\"pid\":2012345678}}"})"},
        {"/repeaterapp/getupfileurl",
         R"({"data":"{\"body\":{},\"header\":{\"machex\":\"00e04c6812ab\",\"version\":\"2.2.0.0\",\"param\":\"velmora_back\"}}"})"},
    };
    std::vector<HttpsPeer::Request> got = web->requests();
    ASSERT_EQ(got.size(), std::size(expected)) << install.errorLogText();
    const std::set<std::string> clientDefaults = {"host", "accept", "content-length",
                                                  "content-type"};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(got[i].method, "POST");
        EXPECT_EQ(got[i].path, expected[i].path);
        EXPECT_EQ(got[i].body, expected[i].body);
        EXPECT_EQ(got[i].headers["content-type"], "application/x-www-form-urlencoded");
        for (const auto& h : got[i].headers) EXPECT_TRUE(clientDefaults.count(h.first)) << h.first;
    }
}

TEST_F(Web, BaseDataFillTheInstrumentRow) {
    web->setResponse({200,
                      ok(R"({"product_id":"2012345678","device_name":"1号储罐","vessel_no":"V-07",
        "product_version":"LT-PT 2.0","media":null,"nominal_volume":5000,"no_such_column":"x"})"),
                      0});
    WebService::getBasicDataFromCloud(kPid);
    Record r = row();
    EXPECT_EQ(r.get("device_name").toText(), "1号储罐");
    EXPECT_EQ(r.get("vessol_no").toText(), "V-07");
    EXPECT_EQ(r.get("product_version").toText(), "LT-PT 2.0");
    EXPECT_EQ(r.get("media").asInt(), 3);  // null member: column unchanged
    EXPECT_EQ(r.get("nominal_volume").asInt(), 5000);
    EXPECT_EQ(r.get("vessel_type").asInt(), 1);
    Record other = row("2099999999");
    EXPECT_TRUE(other.get("device_name").isNull());
    EXPECT_EQ(other.get("media").asInt(), 4);
}

// A blank text for a number column is no value, like null: the stored number
// stays, and the log says what the service sent.
TEST_F(Web, BlankTextsLeaveNumberColumnsAsTheyAre) {
    ASSERT_TRUE(
        exec("UPDATE realtime_data SET nominal_volume = 5000, vessel_diameter = 2200 WHERE "
             "product_id = ?",
             {Value(kPid)}));
    web->setResponse({200,
                      ok(R"({"product_id":"2012345678","nominal_volume":"","vessel_diameter":"  ",
        "media":"2","device_name":"2号储罐"})"),
                      0});
    WebService::getBasicDataFromCloud(kPid);
    Record r = row();
    EXPECT_EQ(r.get("nominal_volume").toText(), "5000");
    EXPECT_EQ(r.get("vessel_diameter").toText(), "2200");
    EXPECT_EQ(r.get("media").toText(), "2");  // the other members still land
    EXPECT_EQ(r.get("device_name").toText(), "2号储罐");
    const std::string log = install.errorLogText();
    EXPECT_NE(log.find("blank text for the number column nominal_volume"), std::string::npos)
        << log;
    EXPECT_NE(log.find("blank text for the number column vessel_diameter"), std::string::npos)
        << log;
}

TEST_F(Web, BodyWithoutProductIdOrColumnsWritesNothing) {
    const char* bodies[] = {
        R"({"device_name":"lost","vessel_no":"V-1"})",
        R"({"product_id":"2012345678","nothing":1,"else":"x"})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        web->setResponse({200, ok(body), 0});
        WebService::getBasicDataFromCloud(kPid);
        Record r = row();
        EXPECT_TRUE(r.get("device_name").isNull());
        EXPECT_TRUE(r.get("vessol_no").isNull());
        EXPECT_EQ(r.get("media").asInt(), 3);
    }
}

// Every reply that is not a success stores nothing and leaves exactly one entry.
TEST_F(Web, UnusableRepliesStoreNothingAndLogOnce) {
    const std::string big(WebService::maxReplySize + 100, ' ');
    // Nested far deeper than any reply needs, yet inside the size cap.
    const std::string deep = std::string(400000, '[') + std::string(400000, ']');
    // Built by a constructor: GCC 12 at -O3 takes the aggregate form's clean-up
    // path for uninitialised strings (-Wmaybe-uninitialized).
    struct Case {
        Case(const char* n, HttpsPeer::Response r, std::string l)
            : name(n), response(std::move(r)), logged(std::move(l)) {}
        const char* name;
        HttpsPeer::Response response;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"other code",
         {200,
          R"({"header":{"code":"100001"},"body":{"product_id":"2012345678","device_name":"X"}})",
          0},
         "the getDeviceInfo_url return is {\"header\":{\"code\":\"100001\"}"},
        {"code as a number",
         {200, R"({"header":{"code":0},"body":{"product_id":"2012345678","device_name":"X"}})", 0},
         "the getDeviceInfo_url return is "},
        {"header without code",
         {200, R"({"header":{},"body":{"product_id":"2012345678","device_name":"X"}})", 0},
         "the getDeviceInfo_url return is "},
        {"no header",
         {200, R"({"body":{"product_id":"2012345678","device_name":"X"}})", 0},
         "the return from url no header {\"body\":"},
        {"not JSON", {200, "<html>busy</html>", 0}, "WebService.cpp [line:"},
        {"JSON but no object", {200, R"([{"header":{"code":"000000"}}])", 0}, "not a JSON object"},
        {"body not an object",
         {200, R"({"header":{"code":"000000"},"body":"x"})", 0},
         "body is not an object"},
        {"server error",
         {500, ok(R"({"product_id":"2012345678","device_name":"X"})"), 0},
         "HTTP status 500"},
        {"oversized reply",
         {200, ok(R"({"product_id":"2012345678","device_name":"X"})") + big, 0},
         "reply larger than"},
        {"deep nesting, other code",
         {200, R"({"header":{"code":"1"},"body":)" + deep + "}", 0},
         "nests deeper than 64 levels"},
        {"deep nesting, no header",
         {200, R"({"body":)" + deep + "}", 0},
         "nests deeper than 64 levels"},
        {"deep nesting in a success body",
         {200, ok(R"({"product_id":"2012345678","device_name":"X","userips":)" + deep + "}"), 0},
         "nests deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web->setResponse(c.response);
        const size_t before = logLines();
        const size_t textBefore = install.errorLogText().size();
        WebService::getBasicDataFromCloud(kPid);
        EXPECT_TRUE(row().get("device_name").isNull());
        EXPECT_EQ(logLines(), before + 1);
        const std::string added = install.errorLogText().substr(textBefore);
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    }
}

TEST_F(Web, UntrustedOrMisnamedServersAreRefused) {
    // No ca_file: only the system's certificates count, and they do not know the test CA.
    setConfig("SERVER", "ca_file", Value(""));
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"X"})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_TRUE(row().get("device_name").isNull());
    EXPECT_TRUE(web->requests().empty());
    EXPECT_NE(install.errorLogText().find("WebService.cpp [line:"), std::string::npos);

    // A trusted certificate for another host name.
    setConfig("SERVER", "ca_file", Value(ca.caFile()));
    std::optional<TestCa::ServerCert> other = ca.issue("other", "DNS:other.invalid");
    ASSERT_TRUE(other) << ca.error();
    HttpsPeer misnamed(*other);
    ASSERT_TRUE(misnamed.listening());
    misnamed.setResponse({200, ok(R"({"product_id":"2012345678","device_name":"X"})"), 0});
    setConfig("SERVER", "web_base_url", Value(misnamed.baseUrl()));
    const size_t before = logLines();
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_TRUE(row().get("device_name").isNull());
    EXPECT_TRUE(misnamed.requests().empty());
    EXPECT_EQ(logLines(), before + 1);
}

TEST_F(Web, CaFileMayBeRelativeToTheBaseDirectory) {
    std::filesystem::copy_file(ca.caFile(), install.base() + "/conf/cloud-ca.pem");
    setConfig("SERVER", "ca_file", Value("conf/cloud-ca.pem"));
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"A"})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_EQ(row().get("device_name").toText(), "A");

    setConfig("SERVER", "ca_file", Value("conf/missing.pem"));
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"B"})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_EQ(row().get("device_name").toText(), "A");
}

TEST_F(Web, ServerAnsweringAfterTheTimeOutStoresNothing) {
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"late"})"), 3000});
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_TRUE(row().get("device_name").isNull());
    EXPECT_NE(install.errorLogText().find("Timeout"), std::string::npos) << install.errorLogText();
}

TEST_F(Web, OnlyHttpsIsSpoken) {
    // A plain listener: the client must not even connect to an http:// address.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    setConfig("SERVER", "web_base_url", Value(url));
    WebService::getBasicDataFromCloud(kPid);
    EXPECT_EQ(WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0"), std::nullopt);
    EXPECT_LT(::accept(fd, nullptr, nullptr), 0);
    ::close(fd);
    EXPECT_TRUE(row().get("device_name").isNull());
    EXPECT_NE(install.errorLogText().find(url), std::string::npos);
}

TEST_F(Web, ProductIdMustBeDigits) {
    web->setResponse({200, ok(R"({"product_id":"20x"})"), 0});
    for (const char* pid : {"20x", "", "0123", "20123456789012345678"}) {
        SCOPED_TRACE(pid);
        WebService::getBasicDataFromCloud(pid);
    }
    EXPECT_TRUE(web->requests().empty());
    EXPECT_EQ(logLines(), 4u);
}

TEST_F(Web, UpgradeFileAddressReplies) {
    const std::string deep = std::string(400000, '{') + std::string(400000, '}');
    struct Case {  // a constructor for GCC 12, as above
        Case(const char* n, HttpsPeer::Response r, std::optional<std::string> u, const char* l)
            : name(n), response(std::move(r)), url(std::move(u)), logged(l) {}
        const char* name;
        HttpsPeer::Response response;
        std::optional<std::string> url;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"address",
         {200, ok(R"({"forever_url":"https://files.example/2.2.0.0.zip"})"), 0},
         "https://files.example/2.2.0.0.zip",
         " get url  is {\"forever_url\":"},
        {"no address", {200, ok(R"({"other":1})"), 0}, std::nullopt, " get url  is {\"other\":1}"},
        {"empty address", {200, ok(R"({"forever_url":""})"), 0}, std::nullopt, " get url  is "},
        {"other code",
         {200, R"({"header":{"code":"999999"}})", 0},
         std::nullopt,
         "error getVersionFile response is {\"header\":{\"code\":\"999999\"}}"},
        {"no header",
         {200, R"({"body":{"forever_url":"x"}})", 0},
         std::nullopt,
         "the return from url is error {\"body\":"},
        {"server error", {503, "", 0}, std::nullopt, "HTTP status 503"},
        {"deep nesting",
         {200, ok(R"({"forever_url":"https://x","more":[)" + deep + "]}"), 0},
         std::nullopt,
         "nests deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web->setResponse(c.response);
        const size_t before = install.errorLogText().size();
        EXPECT_EQ(WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0"), c.url);
        const std::string added = install.errorLogText().substr(before);
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    }
}

TEST_F(Web, WithoutErrorLogNothingIsLogged) {
    web->setResponse({500, "", 0});
    WebService::getBasicDataFromCloud(kPid, false);
    EXPECT_EQ(WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0", false), std::nullopt);
    web->setResponse({200, R"({"header":{"code":"1"}})", 0});
    WebService::getBasicDataFromCloud(kPid, false);
    EXPECT_EQ(install.errorLogText(), "");
}

TEST_F(Web, BackgroundCallUpdatesTheRow) {
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"bg"})"), 0});
    ASSERT_TRUE(WebService::startBasicDataFromCloud(kPid));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (row().get("device_name").isNull() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(row().get("device_name").toText(), "bg");
}

TEST_F(Web, BracketsInsideTextsAreNotNesting) {
    const std::string name = std::string(100, '[') + "\\\"{" + std::string(100, '{');
    web->setResponse(
        {200, ok(R"({"product_id":"2012345678","device_name":")" + name + R"("})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    // The escaped quote does not end the text, so the braces after it are text too.
    EXPECT_EQ(row().get("device_name").toText(),
              std::string(100, '[') + "\"{" + std::string(100, '{'))
        << install.errorLogText();
}

// The console's status strip reads the last result and its short reason.
TEST_F(Web, LastResultIsKeptForTheStatusStrip) {
    CloudStatus::reset();
    EXPECT_FALSE(CloudStatus::snapshot().webKnown);
    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"A"})"), 0});
    WebService::getBasicDataFromCloud(kPid);
    CloudStatus::Snapshot s = CloudStatus::snapshot();
    EXPECT_TRUE(s.webKnown);
    EXPECT_TRUE(s.webOk);

    setConfig("SERVER", "ca_file", Value(""));
    WebService::getBasicDataFromCloud(kPid);
    s = CloudStatus::snapshot();
    EXPECT_FALSE(s.webOk);
    EXPECT_EQ(s.webFailure, CloudStatus::WebFailure::Certificate) << s.webReason;

    // A port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int closedPort = ntohs(addr.sin_port);
    ::close(fd);
    setConfig("SERVER", "ca_file", Value(ca.caFile()));
    setConfig("SERVER", "web_base_url", Value("https://127.0.0.1:" + std::to_string(closedPort)));
    WebService::getBasicDataFromCloud(kPid);
    s = CloudStatus::snapshot();
    EXPECT_EQ(s.webFailure, CloudStatus::WebFailure::Unreachable) << s.webReason;

    web->setResponse({200, ok(R"({"product_id":"2012345678","device_name":"late"})"), 3000});
    setConfig("SERVER", "web_base_url", Value(web->baseUrl()));
    WebService::getBasicDataFromCloud(kPid);
    s = CloudStatus::snapshot();
    EXPECT_EQ(s.webFailure, CloudStatus::WebFailure::TimeOut) << s.webReason;
}

TEST(CloudStatusClassify, TransportTextsGiveTheirKind) {
    struct Case {
        const char* text;
        CloudStatus::WebFailure kind;
    } cases[] = {
        {"SSL peer certificate or SSH remote key was not OK", CloudStatus::WebFailure::Certificate},
        {"Peer certificate cannot be authenticated with given CA certificates",
         CloudStatus::WebFailure::Certificate},
        {"SSL connect error", CloudStatus::WebFailure::Certificate},
        {"Timeout was reached", CloudStatus::WebFailure::TimeOut},
        {"Couldn't connect to server", CloudStatus::WebFailure::Unreachable},
        {"Couldn't resolve host name", CloudStatus::WebFailure::Unreachable},
        {"HTTP status 500", CloudStatus::WebFailure::Other},
        {"", CloudStatus::WebFailure::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(CloudStatus::classify(c.text), c.kind) << c.text;
}
