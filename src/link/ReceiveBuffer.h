#pragma once
// The receive step's buffer: bytes read and not yet taken, the hold rules,
// finding where the first message ends, and the receive-time stamp of a
// 48-byte telemetry report. One message is taken at a time; what follows it
// stays for the next poll.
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
            Message,     // the first message (stamped when it applies)
        };
        Kind kind;
        QByteArray bytes;
    };

    // A line that never stops sending must not grow the buffer without end.
    static constexpr int capacity = 64 * 1024;

    // Appends a read; returns how many of the oldest bytes had to go to keep
    // the buffer within `capacity` (0 normally).
    int append(const QByteArray& bytes);
    const QByteArray& bytes() const { return buffer_; }
    bool empty() const { return buffer_.isEmpty(); }
    // Drops everything (a connection that died leaves only half messages).
    void clear();

    // True while the buffer's front looks like the beginning of a PUT (2 to 8
    // bytes) or of a telemetry report (8 to 47 bytes); also while a piece of
    // under 8 bytes left behind a taken message could still begin a report.
    bool holds() const;
    // A message can be taken without reading more.
    bool ready() const { return !empty() && !holds(); }
    // Applies the hold rules; otherwise takes the first message off the front,
    // appending `nowSeconds` (32 bits) to a complete 48-byte telemetry report.
    Outcome take(int64_t nowSeconds);

    // Length of the first message of a buffer that is not held (tests).
    static int firstMessageLength(const QByteArray& buffer);

private:
    QByteArray buffer_;
    bool leftover_ = false;  // the front is what a taken message left behind
};

}  // namespace ostrel
