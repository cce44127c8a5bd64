#include "link/GatewayRequest.h"

#include "link/GatewayProtocol.h"

namespace ostrel {

bool GatewayRequest::isPost() const { return code == gateway::CODE_POST; }
bool GatewayRequest::isPut() const { return code == gateway::CODE_PUT; }

std::optional<GatewayRequest> GatewayRequest::parse(const QByteArray& message, std::string* error) {
    if (message.size() <= 10) {
        if (error)
            *error = "request of " + std::to_string(message.size()) +
                     " bytes is too short: " + gateway::hex(message);
        return std::nullopt;
    }
    GatewayRequest r;
    r.messageId = message.mid(2, 2);
    r.code = gateway::byteAt(message, 1);
    const uint8_t option = gateway::byteAt(message, 4);
    int uriSize = 0;
    if (option == gateway::OPTION_URI2) {
        uriSize = 2;
    } else if (option == gateway::OPTION_URI3) {
        uriSize = 3;
    } else {
        if (error)
            *error = "request with unknown option byte 0x" + gateway::hex(message.mid(4, 1)) +
                     ": " + gateway::hex(message);
        return std::nullopt;
    }
    const QByteArray uri = message.mid(5, uriSize);
    if (!gateway::isValidUtf8(uri)) {
        if (error) *error = "request uri is not UTF-8 text: " + gateway::hex(message);
        return std::nullopt;
    }
    r.uri = uri.toStdString();
    // The marker byte between uri and payload is skipped unchecked.
    r.payload = message.mid(5 + uriSize + 1);
    r.tail = gateway::replyTail(r.messageId, r.payload);
    switch (r.code) {
        case gateway::CODE_POST:
            r.decoderName = "post_" + r.uri;
            break;
        case gateway::CODE_GET:
            r.decoderName = "get_" + r.uri;
            break;
        case gateway::CODE_PUT:
            r.decoderName = "put_" + r.uri;
            break;
        default:
            break;
    }
    return r;
}

}  // namespace ostrel
