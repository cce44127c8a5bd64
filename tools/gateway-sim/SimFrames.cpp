#include "SimFrames.h"

#include <cstring>

namespace ostrel::sim {

namespace {
void be(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint8_t at(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

std::string header(uint8_t code, uint16_t id, const std::string& uri) {
    std::string m;
    m += static_cast<char>(0x40);
    m += static_cast<char>(code);
    be(m, id, 2);
    m += static_cast<char>(uri.size() == 3 ? 0xB3 : 0xB2);
    m += uri;
    m += static_cast<char>(0xFF);
    return m;
}
}  // namespace

std::string telemetryMessage(uint16_t id, const TelemetryFields& f) {
    std::string m = header(0x02, id, "o2");
    be(m, f.device, 4);
    m += static_cast<char>(0x00);
    be(m, f.sensorType, 1);
    be(m, static_cast<uint16_t>(f.sensorRaw), 2);
    be(m, static_cast<uint16_t>(f.level), 2);
    be(m, static_cast<uint16_t>(f.pressure), 2);
    be(m, static_cast<uint16_t>(f.temperature), 2);
    be(m, static_cast<uint8_t>(f.ax), 1);
    be(m, static_cast<uint8_t>(f.ay), 1);
    be(m, static_cast<uint8_t>(f.az), 1);
    be(m, f.cnt, 2);
    uint64_t bits;
    std::memcpy(&bits, &f.lng, 8);
    be(m, bits, 8);
    std::memcpy(&bits, &f.lat, 8);
    be(m, bits, 8);
    uint32_t sbits;
    std::memcpy(&sbits, &f.speed, 4);
    be(m, sbits, 4);
    be(m, f.signal, 1);
    return m;
}

std::string parameterMessage(uint16_t id, const std::string& uri, uint32_t device,
                             const std::string& value, bool post) {
    std::string m = header(post ? 0x02 : 0x03, id, uri);
    be(m, device, 4);
    return m + value;
}

std::string acknowledgement(uint16_t id, uint8_t result) {
    std::string m;
    m += static_cast<char>(0x60);
    m += static_cast<char>(0x41);
    be(m, id, 2);
    m += static_cast<char>(0x00);
    m += static_cast<char>(result);
    return m;
}

std::string versionFrame(const std::string& text) {
    std::string v = text.substr(0, 20);
    v.resize(20, ' ');
    return v;
}

std::vector<PcMessage> parsePcBurst(const std::string& burst) {
    std::vector<PcMessage> out;
    size_t pos = 0;
    while (pos < burst.size()) {
        const std::string rest = burst.substr(pos);
        PcMessage m;
        size_t used = rest.size();
        if (rest.size() >= 5 && at(rest, 0) == 0x60 && at(rest, 4) == 0xFF) {
            m.kind = PcMessage::Kind::Reply;
            m.code = at(rest, 1);
            m.id = static_cast<uint16_t>((at(rest, 2) << 8) | at(rest, 3));
            if (rest.size() >= 9) {
                m.device = (static_cast<uint32_t>(at(rest, 5)) << 24) | (at(rest, 6) << 16) |
                           (at(rest, 7) << 8) | at(rest, 8);
                if (m.code == 0x45 && rest.size() >= 13) {
                    std::string uri = rest.substr(9, 4);
                    while (!uri.empty() && uri.back() == '\0') uri.pop_back();
                    m.downlinkUri = uri;
                    m.downlinkValue = rest.substr(13);
                } else if (m.code != 0x45) {
                    used = 9;
                }
            }
        } else if (rest.size() >= 8 && at(rest, 0) == 0x40 && at(rest, 1) == 0x03 &&
                   at(rest, 4) == 0xB2 && rest[5] == 'o' && at(rest, 7) == 0xFF) {
            m.kind = PcMessage::Kind::Command;
            m.id = static_cast<uint16_t>((at(rest, 2) << 8) | at(rest, 3));
            m.commandUri = rest.substr(5, 2);
            if (m.commandUri == "o4") {
                used = 8;
            } else if (rest.size() >= 9) {
                m.commandValue = at(rest, 8);
                used = 9;
            }
        }
        m.bytes = rest.substr(0, used);
        out.push_back(m);
        pos += used;
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += d[static_cast<uint8_t>(c) >> 4];
        out += d[static_cast<uint8_t>(c) & 0xF];
    }
    return out;
}

const char* replyName(uint8_t code) {
    switch (code) {
        case 0x41:
            return "Created";
        case 0x44:
            return "Changed";
        case 0x45:
            return "Content";
        case 0x86:
            return "Not Acceptable";
        default:
            return "unknown reply";
    }
}

}  // namespace ostrel::sim
