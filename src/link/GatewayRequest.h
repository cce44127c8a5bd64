#pragma once
// An instrument's request as the gateway passes it on: message id, code, uri
// (from the option byte), payload, the reply tail and the decoder's name.
// Threading: plain value type; parse is a pure function.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

struct GatewayRequest {
    QByteArray messageId;  // bytes 2 and 3 as received
    uint8_t code = 0;
    std::string uri;
    QByteArray payload;  // the bytes after the payload marker
    QByteArray tail;     // message id, 0xFF, the first 4 payload bytes
    // "post_"/"get_"/"put_" and the uri; none for any other code.
    std::optional<std::string> decoderName;

    bool isPost() const;
    bool isPut() const;

    // Parses a message classified as a request (0x40, more than 10 bytes).
    // None, with the reason, for another option byte or a uri that is not UTF-8.
    static std::optional<GatewayRequest> parse(const QByteArray& message, std::string* error);
};

}  // namespace ostrel
