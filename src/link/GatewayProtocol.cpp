#include "link/GatewayProtocol.h"

#include <cstring>

namespace ostrel::gateway {

QByteArray ReplyCode::bytes() const {
    QByteArray b;
    b.append(static_cast<char>(type));
    b.append(static_cast<char>(code));
    return b;
}

uint16_t readU16(const QByteArray& b, int offset) {
    return static_cast<uint16_t>((byteAt(b, offset) << 8) | byteAt(b, offset + 1));
}

int16_t readI16(const QByteArray& b, int offset) {
    return static_cast<int16_t>(readU16(b, offset));
}

uint32_t readU32(const QByteArray& b, int offset) {
    return (static_cast<uint32_t>(byteAt(b, offset)) << 24) |
           (static_cast<uint32_t>(byteAt(b, offset + 1)) << 16) |
           (static_cast<uint32_t>(byteAt(b, offset + 2)) << 8) |
           static_cast<uint32_t>(byteAt(b, offset + 3));
}

float readFloat(const QByteArray& b, int offset) {
    const uint32_t bits = readU32(b, offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double readDouble(const QByteArray& b, int offset) {
    const uint64_t bits =
        (static_cast<uint64_t>(readU32(b, offset)) << 32) | readU32(b, offset + 4);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void appendU16(QByteArray& b, uint16_t v) {
    b.append(static_cast<char>(v >> 8));
    b.append(static_cast<char>(v & 0xFF));
}

void appendU32(QByteArray& b, uint32_t v) {
    appendU16(b, static_cast<uint16_t>(v >> 16));
    appendU16(b, static_cast<uint16_t>(v & 0xFFFF));
}

namespace {
// Length of the valid sequence starting at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed part to skip.
int utf8Sequence(const QByteArray& s, int i, int* bad) {
    const int n = s.size();
    const uint8_t c = byteAt(s, i);
    if (c < 0x80) return 1;
    int len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= n) {
            *bad = k;
            return 0;
        }
        const uint8_t cc = byteAt(s, i + k);
        const uint8_t l = k == 1 ? lo : 0x80;
        const uint8_t h = k == 1 ? hi : 0xBF;
        if (cc < l || cc > h) {
            *bad = k;
            return 0;
        }
    }
    return len;
}
}  // namespace

bool isValidUtf8(const QByteArray& bytes) {
    for (int i = 0; i < bytes.size();) {
        int bad = 0;
        const int len = utf8Sequence(bytes, i, &bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string decodeUtf8Lossy(const QByteArray& bytes) {
    std::string out;
    out.reserve(static_cast<size_t>(bytes.size()));
    for (int i = 0; i < bytes.size();) {
        int bad = 0;
        const int len = utf8Sequence(bytes, i, &bad);
        if (len == 0) {
            i += bad;
            continue;
        }
        out.append(bytes.constData() + i, static_cast<size_t>(len));
        i += len;
    }
    return out;
}

std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

std::string printable(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

MessageKind classify(const QByteArray& message) {
    if (message.size() == VERSION_FRAME_SIZE && message.startsWith("D2"))
        return MessageKind::VersionFrame;
    if (message.size() >= 6 && byteAt(message, 0) == ACKNOWLEDGEMENT && byteAt(message, 1) == 0x41)
        return MessageKind::Acknowledgement;
    if (message.size() > 10 && byteAt(message, 0) == CONFIRMABLE) return MessageKind::Request;
    return MessageKind::Unrecognised;
}

QByteArray replyTail(const QByteArray& messageId, const QByteArray& payload) {
    QByteArray tail = messageId;
    tail.append(static_cast<char>(PAYLOAD_MARKER));
    tail.append(payload.left(4));
    return tail;
}

std::optional<QByteArray> telemetryRelayForm(const QByteArray& message, const std::string& machex) {
    if (message.size() != 8 + TELEMETRY_PAYLOAD_SIZE || machex.size() != MACHEX_SIZE)
        return std::nullopt;
    QByteArray out;
    out.reserve(8 + TELEMETRY_PAYLOAD_SIZE + MACHEX_SIZE);
    out.append(static_cast<char>(CONFIRMABLE));
    out.append(static_cast<char>(CODE_POST));
    out.append(message.mid(2, 2));
    out.append(static_cast<char>(OPTION_URI2));
    out.append("05", 2);
    out.append(static_cast<char>(PAYLOAD_MARKER));
    out.append(message.mid(8));
    out.append(machex.data(), MACHEX_SIZE);
    return out;
}

std::optional<QByteArray> commandMessage(int64_t alarm, uint16_t messageId) {
    char uriLast = 0;
    int value = -1;  // -1: nothing after the marker
    switch (alarm) {
        case 0:
            uriLast = '3';
            value = 0x00;
            break;
        case 1:
            uriLast = '3';
            value = 0x01;
            break;
        case 2:
            uriLast = '4';
            break;
        case 3:
            uriLast = '5';
            value = 0x00;
            break;
        case 4:
            uriLast = '5';
            value = 0x01;
            break;
        default:
            return std::nullopt;
    }
    QByteArray m;
    m.append(static_cast<char>(CONFIRMABLE));
    m.append(static_cast<char>(CODE_PUT));
    appendU16(m, messageId);
    m.append(static_cast<char>(OPTION_URI2));
    m.append('o');
    m.append(uriLast);
    m.append(static_cast<char>(PAYLOAD_MARKER));
    if (value >= 0) m.append(static_cast<char>(value));
    return m;
}

}  // namespace ostrel::gateway
