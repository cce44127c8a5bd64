#include <gtest/gtest.h>

#include "cloud/SendCoapDataThread.h"
#include "cloud/WebTestSupport.h"
#include "core/AppContext.h"
#include "ostrel_version.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kMachex = "00e04c6812ab";

QByteArray notice(const std::string& productId, const std::string& version, int id = 500) {
    return contentReply(QByteArray::fromStdString(
        "[{'id': " + std::to_string(id) + ", 'product_id': '" + productId +
        "', 'uri': 'v0', 'param': 'velmora_back', 'val': '" + version + "'}]"));
}

class RelayUpgrade : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        if (HasFatalFailure()) return;
        setConfig("DEFAULT", "machex", Value(kMachex));
        setConfig("DEFAULT", "version", Value(OSTREL_VERSION));
    }
    void send(Config* config) {
        SendCoapDataThread sender(relayMessage(), true, config);
        sender.run();
    }
    void expectStoredNotice(const std::string& productId, const std::string& version) {
        Records log = configLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].get("product_id").toText(), productId);
        EXPECT_EQ(log[0].get("col_name").toText(), "velmora_back");
        EXPECT_EQ(log[0].get("val").toText(), version);
        EXPECT_EQ(log[0].get("status").toText(), "1");
        EXPECT_TRUE(stored().empty());
    }
};

}  // namespace

TEST_F(RelayUpgrade, NoticeForThisPcSetsTheUpgradeAndAsksForTheFile) {
    web->setResponse({200, ok(R"({"forever_url":"https://files.example/ostrel-2.2.0.0.zip"})"), 0});
    udp.setReply(notice(kMachex, " 2.2.0.0 "));
    send(&install.config());

    EXPECT_EQ(fileValue("URL", "about_file"), "static/image/about_update.png");
    EXPECT_EQ(fileValue("GRADEUP", "to_version"), "2.2.0.0");
    EXPECT_EQ(fileValue("GRADEUP", "version_file_url"), "https://files.example/ostrel-2.2.0.0.zip");
    EXPECT_EQ(install.config().text("GRADEUP", "to_version").value_or(""), "2.2.0.0");

    std::vector<HttpsPeer::Request> asked = web->requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, "/repeaterapp/getupfileurl");
    EXPECT_NE(asked[0].body.find(R"(\"machex\":\"00e04c6812ab\",\"version\":\"2.2.0.0\")"),
              std::string::npos)
        << asked[0].body;
    expectStoredNotice(kMachex, "2.2.0.0");
}

TEST_F(RelayUpgrade, NoticeWithoutFileAddressLeavesTheAddressAlone) {
    setConfig("GRADEUP", "version_file_url", Value("https://files.example/old.zip"));
    web->setResponse({200, ok(R"({"nothing":"here"})"), 0});
    udp.setReply(notice(kMachex, "2.2.0.0"));
    send(&install.config());
    EXPECT_EQ(fileValue("GRADEUP", "to_version"), "2.2.0.0");
    EXPECT_EQ(fileValue("GRADEUP", "version_file_url"), "https://files.example/old.zip");
    expectStoredNotice(kMachex, "2.2.0.0");
}

TEST_F(RelayUpgrade, NoticesThatChangeNothingAreLoggedAndStored) {
    struct Case {
        const char* name;
        std::string productId;
        std::string version;
        std::string logged;
    } cases[] = {
        {"running version", kMachex, OSTREL_VERSION,
         std::string(" - the server config the same version:") + OSTREL_VERSION + " \n"},
        {"another PC", "aabbccddeeff", "2.2.0.0",
         " - the different server config machex：aabbccddeeff ,the pc machex:00e04c6812ab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec("DELETE FROM device_config_log"));
        udp.setReply(notice(c.productId, c.version));
        send(&install.config());
        EXPECT_EQ(fileValue("URL", "about_file"), "static/image/about.png");
        EXPECT_EQ(fileValue("GRADEUP", "to_version"), "");
        EXPECT_NE(install.errorLogText().find(c.logged), std::string::npos)
            << install.errorLogText();
        expectStoredNotice(c.productId, c.version);
    }
    EXPECT_TRUE(web->requests().empty());
}

// The i0 result and restart-delivered frames go out without a configuration
// object; the notice their reply carries must land in the shared one, or its
// next save puts the old values back into the file.
TEST_F(RelayUpgrade, SenderWithoutAnObjectUsesTheSharedOne) {
    web->setResponse({200, ok(R"({"forever_url":"https://files.example/u.zip"})"), 0});
    udp.setReply(notice(kMachex, "2.3.0.0"));
    send(nullptr);
    EXPECT_EQ(install.config().text("GRADEUP", "to_version").value_or("?"), "2.3.0.0");
    EXPECT_EQ(install.config().text("URL", "about_file").value_or("?"),
              "static/image/about_update.png");

    // Another thread's change to the shared object, saved as usual.
    std::string error;
    ASSERT_TRUE(install.config().setAndSave("DATA", "lora_check_result", Value("-1"), &error))
        << error;
    EXPECT_EQ(fileValue("URL", "about_file"), "static/image/about_update.png");
    EXPECT_EQ(fileValue("GRADEUP", "to_version"), "2.3.0.0");
    EXPECT_EQ(fileValue("GRADEUP", "version_file_url"), "https://files.example/u.zip");
    expectStoredNotice(kMachex, "2.3.0.0");
}

TEST_F(RelayUpgrade, SenderInAProcessWithoutSharedObjectReadsTheFile) {
    web->setResponse({200, ok(R"({"forever_url":"https://files.example/u.zip"})"), 0});
    udp.setReply(notice(kMachex, "2.3.0.0"));
    Config* shared = AppContext::instance().config;
    AppContext::instance().config = nullptr;
    send(nullptr);
    AppContext::instance().config = shared;
    EXPECT_EQ(fileValue("URL", "about_file"), "static/image/about_update.png");
    EXPECT_EQ(fileValue("GRADEUP", "to_version"), "2.3.0.0");
    EXPECT_EQ(fileValue("GRADEUP", "version_file_url"), "https://files.example/u.zip");
    expectStoredNotice(kMachex, "2.3.0.0");
}

TEST_F(RelayUpgrade, UnreachableWebServiceStillKeepsTheNotice) {
    web->setResponse({500, "", 0});
    udp.setReply(notice(kMachex, "2.2.0.0"));
    send(&install.config());
    EXPECT_EQ(fileValue("GRADEUP", "to_version"), "2.2.0.0");
    EXPECT_EQ(fileValue("GRADEUP", "version_file_url"), "");
    expectStoredNotice(kMachex, "2.2.0.0");
}

TEST_F(RelayUpgrade, ConfigurationThatCannotBeWrittenKeepsTheMessage) {
    install.config().setPath(install.base() + "/no-such-folder/config.ini");
    udp.setReply(notice(kMachex, "2.2.0.0"));
    send(&install.config());
    EXPECT_TRUE(configLog().empty());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_NE(install.errorLogText().find("upgrade notice: configuration not written"),
              std::string::npos)
        << install.errorLogText();
    EXPECT_TRUE(web->requests().empty());
}

// Values that cannot be set at all: the log names what could not be set.
TEST_F(RelayUpgrade, UpgradeValuesThatCannotBeSetAreNamedInTheLog) {
    struct Case {
        const char* name;
        bool dropGradeup;
        std::string literal;  // as the reply spells it
        std::string version;
    } cases[] = {
        {"no GRADEUP section", true, "2.2.0.0", "2.2.0.0"},
        {"version the file cannot hold", false, "2.2\", x\\', y", "2.2\", x', y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config cfg;
        std::string text = readFile(install.configPath());
        if (c.dropGradeup) text = text.substr(0, text.find("[GRADEUP]"));
        ASSERT_TRUE(cfg.parse(text));
        cfg.setPath(install.configPath());
        const size_t before = install.errorLogText().size();
        udp.setReply(notice(kMachex, c.literal));
        send(&cfg);
        EXPECT_TRUE(configLog().empty());
        const std::string added = install.errorLogText().substr(before);
        EXPECT_NE(added.find("cannot set about_file of [URL] and to_version of [GRADEUP] to " +
                             c.version),
                  std::string::npos)
            << added;
        EXPECT_TRUE(web->requests().empty());
    }
    EXPECT_EQ(stored().size(), 2u);
}
