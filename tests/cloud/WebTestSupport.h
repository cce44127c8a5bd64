#pragma once
// The cloud tests with an HTTPS web service on 127.0.0.1 whose certificate a
// CA made for the test signs; the installation trusts that CA via ca_file.

#include <memory>

#include "cloud/CloudTestSupport.h"
#include "support/HttpsPeer.h"
#include "support/TestCa.h"

namespace ostrel::test {

class WebTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ca.ok()) << ca.error();
        std::optional<TestCa::ServerCert> cert = ca.issue("server", "IP:127.0.0.1,DNS:localhost");
        ASSERT_TRUE(cert) << ca.error();
        web = std::make_unique<HttpsPeer>(*cert);
        ASSERT_TRUE(web->listening());
        setConfig("SERVER", "web_base_url", Value(web->baseUrl()));
        setConfig("SERVER", "ca_file", Value(ca.caFile()));
    }

    static std::string ok(const std::string& body) {
        return R"({"header":{"code":"000000","msg":"ok"},"body":)" + body + "}";
    }

    TempDir certDir;
    TestCa ca{certDir.path()};
    std::unique_ptr<HttpsPeer> web;
};

}  // namespace ostrel::test
