#pragma once
// The serial line to the gateway: open by name at a bit rate (8N1, no flow
// control), ask how many bytes wait, read, write.
// Threading: one thread at a time; an implementation may tie itself to the
// thread that opened it (the Qt one does), so open and use it on one thread.

#include <QByteArray>

#include <cstdint>
#include <string>

namespace ostrel::platform {

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens the named port; false with the reason in `error`.
    virtual bool open(const std::string& name, int baudrate, std::string* error) = 0;
    // Bytes received and not yet read; -1 with the reason when the query fails.
    virtual int64_t bytesWaiting(std::string* error) = 0;
    // Reads up to `maxBytes` of what waits into `out` (replacing it).
    virtual bool read(int64_t maxBytes, QByteArray& out, std::string* error) = 0;
    // Writes all bytes; false when they could not all be handed to the line.
    virtual bool write(const QByteArray& bytes, std::string* error) = 0;
};

}  // namespace ostrel::platform
