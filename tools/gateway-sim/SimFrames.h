#pragma once
// Messages the simulated gateway writes to the PC and reads back from it.
// Byte strings are std::string; numbers are big-endian.
// Threading: pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::sim {

// Raw telemetry fields as an instrument sends them.
struct TelemetryFields {
    uint32_t device = 0;
    uint8_t sensorType = 0;
    int16_t sensorRaw = 0;
    int16_t level = 0;        // 0.1 %
    int16_t pressure = 0;     // 0.001 MPa
    int16_t temperature = 0;  // 0.1 degC
    int8_t ax = 0, ay = 0, az = 0;
    uint16_t cnt = 0;
    double lng = 0, lat = 0;
    float speed = 0;
    uint8_t signal = 0;
};

inline constexpr int16_t kMissing = -32768;

std::string telemetryMessage(uint16_t id, const TelemetryFields& f);  // 48 bytes
// A PUT of a parameter (or the POST of an i0 result when `post`).
std::string parameterMessage(uint16_t id, const std::string& uri, uint32_t device,
                             const std::string& value, bool post = false);
std::string acknowledgement(uint16_t id, uint8_t result);
// Exactly 20 bytes: the text cut or padded with blanks.
std::string versionFrame(const std::string& text);

struct PcMessage {
    enum class Kind { Reply, Command, Unknown } kind = Kind::Unknown;
    uint8_t code = 0;  // reply code (0x41, 0x44, 0x45, 0x86)
    uint16_t id = 0;
    std::optional<uint32_t> device;  // reply: the echoed device number
    std::string downlinkUri;         // Content reply
    std::string downlinkValue;
    std::string commandUri;  // "o3", "o4", "o5"
    std::optional<uint8_t> commandValue;
    std::string bytes;
};

// Splits a burst of bytes from the PC into messages: replies and commands
// have known lengths, a Content reply takes the rest of the burst.
std::vector<PcMessage> parsePcBurst(const std::string& burst);

std::string hex(const std::string& bytes);
const char* replyName(uint8_t code);

}  // namespace ostrel::sim
