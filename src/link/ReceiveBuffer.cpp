#include "link/ReceiveBuffer.h"

#include <algorithm>
#include <string>

#include "link/GatewayProtocol.h"
#include "link/ParameterDecoder.h"

namespace ostrel {

using gateway::byteAt;

namespace {
constexpr int kTelemetryStartSize = 8;
constexpr int kAcknowledgementSize = 6;

// Byte i of the 8 that begin every telemetry report: 40 02 id id B2 6F 32 FF.
bool telemetryStartByte(int i, uint8_t b) {
    static const uint8_t start[kTelemetryStartSize] = {
        gateway::CONFIRMABLE,   gateway::CODE_POST, 0, 0, gateway::OPTION_URI2, 'o', '2',
        gateway::PAYLOAD_MARKER};
    return i == 2 || i == 3 || b == start[i];
}

// The bytes from `at` match the telemetry start as far as the buffer goes
// (all 8 when `whole`).
bool telemetryStartAt(const QByteArray& b, int at, bool whole) {
    const int have = b.size() - at;
    if (have <= 0 || (whole && have < kTelemetryStartSize)) return false;
    for (int i = 0; i < kTelemetryStartSize && i < have; ++i)
        if (!telemetryStartByte(i, byteAt(b, at + i))) return false;
    return true;
}

int nextTelemetryStart(const QByteArray& b, int from) {
    for (int at = from; at + kTelemetryStartSize <= b.size(); ++at)
        if (telemetryStartAt(b, at, true)) return at;
    return -1;
}

// What could begin a message at `at`, judged on the bytes there are: a request
// (40 with code 1 to 3), an acknowledgement (60 41) or a version frame ("D2").
bool messageMayBeginAt(const QByteArray& b, int at) {
    const int have = b.size() - at;
    if (have <= 0) return false;
    const uint8_t first = byteAt(b, at);
    const int second = have >= 2 ? byteAt(b, at + 1) : -1;
    if (first == gateway::CONFIRMABLE)
        return second < 0 || (second >= gateway::CODE_GET && second <= gateway::CODE_PUT);
    if (first == gateway::ACKNOWLEDGEMENT) return second < 0 || second == 0x41;
    if (first == 'D') return second < 0 || second == '2';
    return false;
}

// A telemetry report is 48 bytes on the line, or 52 when it carries its own
// time. Where the next report begins at byte 48 (its 40 02 would be a time in
// 2004) the report is 48 bytes; 52 only when the buffer ends there or
// something may begin at byte 52.
int telemetryLength(const QByteArray& b) {
    const int n = b.size();
    constexpr int line = gateway::TELEMETRY_LINE_SIZE;
    constexpr int timed = line + 4;
    if (telemetryStartAt(b, line, false)) return line;
    if (n == timed || (n > timed && messageMayBeginAt(b, timed))) return timed;
    return line;
}

// A parameter report whose decoder reads a fixed number of bytes ends there;
// 0 when its length is not known from its first bytes.
int parameterReportLength(const QByteArray& b) {
    if (b.size() < 9 || byteAt(b, 0) != gateway::CONFIRMABLE) return 0;
    const uint8_t code = byteAt(b, 1);
    if (code != gateway::CODE_PUT && code != gateway::CODE_POST) return 0;
    int uriLength = 0;
    if (byteAt(b, 4) == gateway::OPTION_URI2)
        uriLength = 2;
    else if (byteAt(b, 4) == gateway::OPTION_URI3)
        uriLength = 3;
    else
        return 0;
    const std::string uri = b.mid(5, uriLength).toStdString();
    const ParameterDecoder::Member* m = ParameterDecoder::member(code, uri);
    if (!m || m->field == ParameterDecoder::Field::Text) return 0;
    return 5 + uriLength + 1 + ParameterDecoder::minimumSize(*m);
}
}  // namespace

int ReceiveBuffer::append(const QByteArray& bytes) {
    buffer_.append(bytes);
    const int excess = buffer_.size() - capacity;
    if (excess <= 0) return 0;
    buffer_.remove(0, excess);
    leftover_ = false;
    return excess;
}

void ReceiveBuffer::clear() {
    buffer_.clear();
    leftover_ = false;
}

bool ReceiveBuffer::holds() const {
    const int n = buffer_.size();
    if (n >= 2 && n <= 8 && byteAt(buffer_, 0) == gateway::CONFIRMABLE &&
        byteAt(buffer_, 1) == gateway::CODE_PUT)
        return true;
    if (leftover_ && n < kTelemetryStartSize && telemetryStartAt(buffer_, 0, false)) return true;
    return n >= kTelemetryStartSize && n <= gateway::TELEMETRY_LINE_SIZE - 1 &&
           telemetryStartAt(buffer_, 0, true);
}

int ReceiveBuffer::firstMessageLength(const QByteArray& b) {
    const int n = b.size();
    if (telemetryStartAt(b, 0, true)) return std::min(n, telemetryLength(b));
    if (n >= gateway::VERSION_FRAME_SIZE && b.startsWith("D2")) return gateway::VERSION_FRAME_SIZE;
    int fixed = 0;
    if (n >= kAcknowledgementSize && byteAt(b, 0) == gateway::ACKNOWLEDGEMENT &&
        byteAt(b, 1) == 0x41)
        fixed = kAcknowledgementSize;
    else
        fixed = parameterReportLength(b);
    // Bytes after an acknowledgement's or a parameter's layout are theirs (and
    // ignored) unless a message may begin there.
    if (fixed > 0 && n >= fixed && messageMayBeginAt(b, fixed)) return fixed;
    // Elsewhere the message runs to the next telemetry report, or to the end.
    const int next = nextTelemetryStart(b, 1);
    return next < 0 ? n : next;
}

ReceiveBuffer::Outcome ReceiveBuffer::take(int64_t nowSeconds) {
    if (holds()) return {Outcome::Kind::Held, {}};
    const int length = firstMessageLength(buffer_);
    QByteArray message = buffer_.left(length);
    buffer_.remove(0, length);
    leftover_ = !buffer_.isEmpty();
    if (message.size() == gateway::TELEMETRY_LINE_SIZE &&
        byteAt(message, 0) == gateway::CONFIRMABLE && byteAt(message, 1) == gateway::CODE_POST &&
        byteAt(message, 4) == gateway::OPTION_URI2 && message.at(5) == 'o' &&
        message.at(6) == '2') {
        if (byteAt(message, 7) != gateway::PAYLOAD_MARKER)
            return {Outcome::Kind::ParseError, std::move(message)};
        gateway::appendU32(message, static_cast<uint32_t>(nowSeconds));
    }
    return {Outcome::Kind::Message, std::move(message)};
}

}  // namespace ostrel
