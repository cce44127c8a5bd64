#pragma once
// SerialDevice on Qt's serial port, used without an event loop: every query
// pulls what the line holds, every write waits until the bytes are out.
// Threading: open and use on one thread (Qt ties the port to its creator's
// thread); best a QThread, which gives the port's notifiers a home.

#include <QSerialPort>

#include <memory>

#include "platform/SerialDevice.h"

namespace ostrel::platform {

class QtSerialDevice : public SerialDevice {
public:
    QtSerialDevice();
    ~QtSerialDevice() override;

    bool open(const std::string& name, int baudrate, std::string* error) override;
    int64_t bytesWaiting(std::string* error) override;
    bool read(int64_t maxBytes, QByteArray& out, std::string* error) override;
    bool write(const QByteArray& bytes, std::string* error) override;

    // Waits up to `timeoutMs` until at least `count` bytes wait (tests, tools).
    bool waitForBytes(int64_t count, int timeoutMs);

    // How long a write may take to leave before it counts as failed.
    static constexpr int writeTimeoutMillis = 1000;

private:
    bool pull(std::string* error);
    std::string describe() const;

    std::unique_ptr<QSerialPort> port_;
};

}  // namespace ostrel::platform
