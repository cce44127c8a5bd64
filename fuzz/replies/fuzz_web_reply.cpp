// Web-service replies under libFuzzer: each input is the body an HTTPS peer on
// 127.0.0.1 (certificate from a CA made at start) answers both requests with.
// The instrument-information reply may only change the row it names, never
// adds or removes a row, and leaves a sound database; the upgrade-address reply
// gives an address only from a successful reply.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/WebService.h"
#include "core/Config.h"
#include "core/Value.h"
#include "support/HttpsPeer.h"
#include "support/SqliteRows.h"
#include "support/TestCa.h"
#include "support/TestEnv.h"

using namespace ostrel;

namespace {

const char* const kAsked = "20123456789";
const char* const kBystander = "20987654321";

struct Harness {
    test::TestInstall install;
    test::TestCa ca{install.base(), "ca"};
    std::optional<test::TestCa::ServerCert> cert = ca.issue("server", "IP:127.0.0.1");
    std::unique_ptr<test::HttpsPeer> peer;

    Harness() {
        if (!ca.ok() || !cert) {
            std::fprintf(stderr, "test CA not made: %s\n", ca.error().c_str());
            std::abort();
        }
        peer = std::make_unique<test::HttpsPeer>(*cert);
        if (!peer->listening()) std::abort();
        Config& c = install.config();
        c.set("SERVER", "web_base_url", Value(peer->baseUrl()));
        c.set("SERVER", "ca_file", Value(ca.caFile()));
        for (const char* id : {kAsked, kBystander})
            if (!test::insertRow(install.dbPath(), "realtime_data",
                                 Record{{"product_id", Value(id)}, {"device_name", Value("tank")}}))
                std::abort();
    }

    // Rows by product id; a reply may change any other column, "id" included.
    std::map<std::string, Record> rows() const {
        std::optional<Records> r =
            test::selectRows(install.dbPath(), "SELECT * FROM realtime_data");
        if (!r) std::abort();
        std::map<std::string, Record> byId;
        for (const Record& row : *r) byId[row.get("product_id").toText()] = row;
        if (byId.size() != r->size()) std::abort();
        return byId;
    }
};

Harness& harness() {
    static Harness h;
    return h;
}

[[noreturn]] void fail(const char* what, const std::string& body) {
    std::fprintf(stderr, "%s; reply %s\n", what, body.c_str());
    std::abort();
}

// The product id the reply's body names, as the row key is compared.
std::optional<std::string> namedRow(const std::string& body) {
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("body") || !j["body"].is_object()) return std::nullopt;
    const nlohmann::json& id = j["body"]["product_id"];
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer() || id.is_number_unsigned()) return id.dump();
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = harness();
    const std::string body(reinterpret_cast<const char*>(data), size);
    h.peer->setResponse({200, body, 0});

    const auto before = h.rows();
    WebService::getBasicDataFromCloud(kAsked, true, &h.install.config());
    const auto after = h.rows();
    if (after.size() != before.size()) fail("rows added or removed", body);
    const std::optional<std::string> named = namedRow(body);
    for (const auto& [id, row] : before) {
        auto found = after.find(id);
        if (found == after.end()) fail(("row of " + id + " gone").c_str(), body);
        if (named && *named == id) continue;
        if (!(found->second == row)) fail(("row of " + id + " changed").c_str(), body);
    }

    std::optional<std::string> url =
        WebService::getVersionFileUrl("000000000000", "2.2.0.0", true, &h.install.config());
    if (url) {
        nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
        if (!j.is_object() || !j.contains("header") || !j["header"].is_object() ||
            j["header"].value("code", nlohmann::json()) != "000000" || url->empty())
            fail("an address from a reply that is not a success", body);
    }
    return 0;
}
