#pragma once
// The CoAP-style messages on the gateway line: reply codes, byte readers and
// writers (big-endian), message kinds, reply tails, relay and command frames.
// Threading: pure functions and constants, any thread.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::gateway {

// First two bytes of a reply.
struct ReplyCode {
    uint8_t type;
    uint8_t code;
    QByteArray bytes() const;
};
inline constexpr ReplyCode NOT_ACCEPTABLE{0x60, 0x86};
inline constexpr ReplyCode CREATED{0x60, 0x41};
inline constexpr ReplyCode CHANGED{0x60, 0x44};
inline constexpr ReplyCode CONTENT{0x60, 0x45};

inline constexpr uint8_t CONFIRMABLE = 0x40;
inline constexpr uint8_t ACKNOWLEDGEMENT = 0x60;
inline constexpr uint8_t CODE_GET = 0x01;
inline constexpr uint8_t CODE_POST = 0x02;
inline constexpr uint8_t CODE_PUT = 0x03;
inline constexpr uint8_t OPTION_URI2 = 0xB2;
inline constexpr uint8_t OPTION_URI3 = 0xB3;
inline constexpr uint8_t PAYLOAD_MARKER = 0xFF;

// A telemetry report on the line, and its payload once stamped.
inline constexpr int TELEMETRY_LINE_SIZE = 48;
inline constexpr int TELEMETRY_PAYLOAD_SIZE = 44;
inline constexpr int VERSION_FRAME_SIZE = 20;
inline constexpr int MACHEX_SIZE = 12;

inline uint8_t byteAt(const QByteArray& b, int i) { return static_cast<uint8_t>(b.at(i)); }

// Big-endian readers; the caller checks that the bytes are there.
uint16_t readU16(const QByteArray& b, int offset);
int16_t readI16(const QByteArray& b, int offset);
uint32_t readU32(const QByteArray& b, int offset);
float readFloat(const QByteArray& b, int offset);
double readDouble(const QByteArray& b, int offset);

void appendU16(QByteArray& b, uint16_t v);
void appendU32(QByteArray& b, uint32_t v);

// UTF-8 checks. `decodeUtf8Lossy` drops every invalid sequence (its maximal
// ill-formed part), keeping what is valid around it.
bool isValidUtf8(const QByteArray& bytes);
std::string decodeUtf8Lossy(const QByteArray& bytes);

// Bytes as two lowercase hex digits each.
std::string hex(const QByteArray& bytes);
// A text for a log line: control characters shown as \xNN so a line stays one line.
std::string printable(const std::string& text);

enum class MessageKind { VersionFrame, Acknowledgement, Request, Unrecognised };
// First match wins: 20 bytes "D2..."; 6+ bytes 60 41...; 0x40 and more than 10 bytes.
MessageKind classify(const QByteArray& message);

// The request's message id, 0xFF and the first 4 payload bytes as received.
QByteArray replyTail(const QByteArray& messageId, const QByteArray& payload);

// An accepted telemetry message (52 bytes) as relayed: uri "05", the PC's
// address appended. None when the message is not 52 bytes or `machex` not 12.
std::optional<QByteArray> telemetryRelayForm(const QByteArray& message, const std::string& machex);

// The command message for a gateway command record's `alarm` value (0..4).
std::optional<QByteArray> commandMessage(int64_t alarm, uint16_t messageId);

}  // namespace ostrel::gateway
