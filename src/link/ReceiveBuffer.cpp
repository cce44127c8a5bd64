#include "link/ReceiveBuffer.h"

#include "link/GatewayProtocol.h"

namespace ostrel {

using gateway::byteAt;

namespace {
// Bytes 0..6 of a telemetry report: POST, any id, uri option "o2".
bool looksLikeTelemetry(const QByteArray& b) {
    return b.size() >= 7 && byteAt(b, 0) == gateway::CONFIRMABLE &&
           byteAt(b, 1) == gateway::CODE_POST && byteAt(b, 4) == gateway::OPTION_URI2 &&
           b.at(5) == 'o' && b.at(6) == '2';
}
}  // namespace

bool ReceiveBuffer::holds() const {
    const int n = buffer_.size();
    if (n >= 2 && n <= 8 && byteAt(buffer_, 0) == gateway::CONFIRMABLE &&
        byteAt(buffer_, 1) == gateway::CODE_PUT)
        return true;
    return n >= 8 && n <= gateway::TELEMETRY_LINE_SIZE - 1 && looksLikeTelemetry(buffer_) &&
           byteAt(buffer_, 7) == gateway::PAYLOAD_MARKER;
}

ReceiveBuffer::Outcome ReceiveBuffer::take(int64_t nowSeconds) {
    if (holds()) return {Outcome::Kind::Held, {}};
    QByteArray message;
    message.swap(buffer_);
    if (message.size() == gateway::TELEMETRY_LINE_SIZE && looksLikeTelemetry(message)) {
        if (byteAt(message, 7) != gateway::PAYLOAD_MARKER)
            return {Outcome::Kind::ParseError, std::move(message)};
        gateway::appendU32(message, static_cast<uint32_t>(nowSeconds));
    }
    return {Outcome::Kind::Message, std::move(message)};
}

}  // namespace ostrel
