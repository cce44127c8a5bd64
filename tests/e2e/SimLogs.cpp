#include "SimLogs.h"

#include <regex>
#include <sstream>

namespace ostrel::e2e {

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

}  // namespace

std::vector<GatewayEvent> parseGatewayLog(const std::string& text) {
    static const std::regex sent(
        R"(gateway-sim > (telemetry|report|result) (.*) (20\d+) id (\d+): ([0-9a-f]+)$)");
    static const std::regex param(R"(^(\S+) = (.*)$)");
    static const std::regex reply(
        R"(gateway-sim < (Changed|Content|Created|Not Acceptable|unknown reply) id (\d+) \(.*\): ([0-9a-f]+)$)");
    static const std::regex command(R"(gateway-sim < command (.+) id (\d+): ([0-9a-f]+))");
    static const std::regex applied(R"(gateway-sim\s+applied downlink for (20\d+): (\S+) = (.*)$)");
    std::vector<GatewayEvent> out;
    const std::vector<std::string> all = lines(text);
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& l = all[i];
        std::smatch m;
        GatewayEvent e;
        e.line = i;
        if (std::regex_search(l, m, sent)) {
            e.kind = GatewayEvent::Kind::Sent;
            e.what = m[1];
            e.productId = m[3];
            e.id = std::stoi(m[4]);
            e.hex = m[5];
            const std::string detail = m[2];
            std::smatch p;
            if (e.what != "telemetry" && std::regex_match(detail, p, param)) {
                e.uri = p[1];
                e.value = p[2];
            }
        } else if (std::regex_search(l, m, reply)) {
            e.kind = GatewayEvent::Kind::Reply;
            e.what = m[1];
            e.id = std::stoi(m[2]);
            e.hex = m[3];
        } else if (std::regex_search(l, m, command)) {
            e.kind = GatewayEvent::Kind::Command;
            e.what = m[1];
            e.id = std::stoi(m[2]);
            e.hex = m[3];
        } else if (std::regex_search(l, m, applied)) {
            e.kind = GatewayEvent::Kind::Applied;
            e.productId = m[1];
            e.uri = m[2];
            e.value = m[3];
        } else if (l.find("gateway-sim PC opened the line") != std::string::npos) {
            e.kind = GatewayEvent::Kind::Connected;
        } else {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<CloudEvent> parseCloudLog(const std::string& text) {
    static const std::regex in(R"(udp in #(\d+) from [^ ]+ \(\d+ bytes\): ([0-9a-f]*)$)");
    static const std::regex out(R"(udp out #(\d+): ([0-9a-f]*)$)");
    static const std::regex silent(R"(udp #(\d+) not answered)");
    static const std::regex https(R"(https in: POST (\S+) (.*)$)");
    std::vector<CloudEvent> events;
    const std::vector<std::string> all = lines(text);
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& l = all[i];
        std::smatch m;
        CloudEvent e;
        e.line = i;
        if (std::regex_search(l, m, in)) {
            e.kind = CloudEvent::Kind::Datagram;
            e.number = std::stoi(m[1]);
            e.hex = m[2];
        } else if (std::regex_search(l, m, out)) {
            e.kind = CloudEvent::Kind::Answer;
            e.number = std::stoi(m[1]);
            e.hex = m[2];
        } else if (std::regex_search(l, m, silent)) {
            e.kind = CloudEvent::Kind::Unanswered;
            e.number = std::stoi(m[1]);
        } else if (std::regex_search(l, m, https)) {
            e.kind = CloudEvent::Kind::HttpsRequest;
            e.path = m[1];
            e.body = m[2];
        } else if (l.size() >= 12 && l.compare(l.size() - 12, 12, "relay silent") == 0) {
            e.kind = CloudEvent::Kind::Silent;
        } else if (l.size() >= 15 && l.compare(l.size() - 15, 15, "relay answering") == 0) {
            e.kind = CloudEvent::Kind::Answering;
        } else {
            continue;
        }
        events.push_back(e);
    }
    return events;
}

int cloudListeningPort(const std::string& text, const std::string& prefix) {
    const std::regex re(prefix + R"( listening on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return 0;
    return std::stoi(m[1]);
}

std::string toHex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 0xF];
    }
    return out;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

uint32_t be32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<unsigned char>(b[at + 3]);
}

int16_t be16s(const std::string& b, size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<int16_t>((static_cast<unsigned char>(b[at]) << 8) |
                                static_cast<unsigned char>(b[at + 1]));
}

}  // namespace ostrel::e2e
