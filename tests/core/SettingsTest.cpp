#include <gtest/gtest.h>

#include "core/Config.h"
#include "core/settings.h"

using namespace ostrel;

namespace {

// A [SERVER] section holding only the given lines.
Config serverSection(const std::string& lines) {
    Config c;
    EXPECT_TRUE(c.parse("[SERVER]\nserial_port = /dev/ttyUSB0\n" + lines));
    return c;
}

}  // namespace

TEST(Settings, WebServiceAddressesFollowTheInstallationsBaseAddress) {
    struct Case {
        const char* lines;
        const char* base;
    } cases[] = {
        {"web_base_url = https://cloud.example:8443\n", "https://cloud.example:8443"},
        {"web_base_url = https://cloud.example/\n", "https://cloud.example"},
        {"web_base_url = \"\"\n", settings::WEB_BASE_URL},
        {"", settings::WEB_BASE_URL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const settings::Installation inst = settings::installation(serverSection(c.lines));
        const std::string base = c.base;
        EXPECT_EQ(settings::getDeviceInfo_url(inst), base + "/repeaterapp/getinfobyid");
        EXPECT_EQ(settings::geitVersionFile(inst), base + "/repeaterapp/getupfileurl");
        EXPECT_EQ(settings::postVersionUpResToCloud(inst), base + "/repeaterapp/postupres");
    }
}

// A relay port that is no port is reported for the caller to log; the
// relay's own port is used instead.
TEST(Settings, RelayPortFromTheInstallation) {
    struct Case {
        const char* lines;
        int port;
        bool problem;
    } cases[] = {
        {"coap_port = 6000\n", 6000, false},
        {"coap_port = 65535\n", 65535, false},
        {"", 5683, false},
        {"coap_port = \"\"\n", 5683, false},
        {"coap_port = 0\n", 5683, true},
        {"coap_port = 65536\n", 5683, true},
        {"coap_port = 56 83\n", 5683, true},
        {"coap_port = udp\n", 5683, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const settings::Installation inst = settings::installation(serverSection(c.lines));
        EXPECT_EQ(inst.coapPort, c.port);
        ASSERT_EQ(inst.problem.has_value(), c.problem);
        if (c.problem) {
            EXPECT_NE(inst.problem->find("coap_port of SERVER is not a port number"),
                      std::string::npos);
        }
    }
}
