#pragma once
// The receive step's buffer: bytes read and not yet taken, the two hold rules,
// taking the whole buffer as one message, and the receive-time stamp of a
// 48-byte telemetry report.
// Threading: owned by the gateway-link thread; not shared.

#include <QByteArray>

#include <cstdint>

namespace ostrel {

class ReceiveBuffer {
public:
    struct Outcome {
        enum class Kind {
            Held,        // kept for the next read; nothing to handle
            ParseError,  // a 48-byte "o2" report without its payload marker; dropped
            Message,     // the whole buffer as one message (stamped when it applies)
        };
        Kind kind;
        QByteArray bytes;
    };

    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    const QByteArray& bytes() const { return buffer_; }
    bool empty() const { return buffer_.isEmpty(); }

    // True while the buffer looks like the beginning of a PUT (2 to 8 bytes) or
    // of a telemetry report (8 to 47 bytes).
    bool holds() const;
    // Applies the hold rules; otherwise empties the buffer into one message,
    // appending `nowSeconds` (32 bits) to a complete 48-byte telemetry report.
    Outcome take(int64_t nowSeconds);

private:
    QByteArray buffer_;
};

}  // namespace ostrel
