#include "platform/QtSerialDevice.h"

#include <QElapsedTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace ostrel::platform {

QtSerialDevice::QtSerialDevice() = default;

QtSerialDevice::~QtSerialDevice() {
    if (port_ && port_->isOpen()) port_->close();
}

std::string QtSerialDevice::describe() const {
    return port_->errorString().toStdString() + " (serial error " +
           std::to_string(static_cast<int>(port_->error())) + ")";
}

bool QtSerialDevice::open(const std::string& name, int baudrate, std::string* error) {
    if (name.empty()) {
        if (error) *error = "no serial port name";
        return false;
    }
    if (baudrate <= 0) {
        if (error) *error = "invalid bit rate " + std::to_string(baudrate);
        return false;
    }
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(QString::fromStdString(name));
    if (!port_->open(QIODevice::ReadWrite)) {
        if (error) *error = "cannot open serial port " + name + ": " + describe();
        port_.reset();
        return false;
    }
    // Settings after open so that they reach the line itself.
    bool ok = port_->setBaudRate(baudrate) && port_->setDataBits(QSerialPort::Data8) &&
              port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop) &&
              port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        if (error)
            *error = "cannot set up serial port " + name + " at " + std::to_string(baudrate) +
                     ": " + describe();
        port_->close();
        port_.reset();
        return false;
    }
    return true;
}

// Without an event loop nothing moves bytes from the line into Qt's buffer;
// a zero wait does it. A time-out there only means "nothing new".
bool QtSerialDevice::pull(std::string* error) {
    if (!port_ || !port_->isOpen()) {
        if (error) *error = "serial port is not open";
        return false;
    }
    port_->clearError();
#ifdef Q_OS_UNIX
    // A line that hung up (adapter unplugged, pty master gone) may read as
    // merely quiet; the descriptor says so.
    pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
        !(p.revents & POLLIN)) {
        if (error) *error = "the line hung up";
        return false;
    }
#endif
    port_->waitForReadyRead(0);
    const auto e = port_->error();
    if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) {
        if (error) *error = describe();
        port_->clearError();
        return false;
    }
    port_->clearError();
    return true;
}

int64_t QtSerialDevice::bytesWaiting(std::string* error) {
    if (!pull(error)) return -1;
    return port_->bytesAvailable();
}

bool QtSerialDevice::read(int64_t maxBytes, QByteArray& out, std::string* error) {
    out.clear();
    if (!port_ || !port_->isOpen()) {
        if (error) *error = "serial port is not open";
        return false;
    }
    if (maxBytes <= 0) return true;
    port_->clearError();
    out = port_->read(maxBytes);
    if (port_->error() != QSerialPort::NoError) {
        if (error) *error = describe();
        port_->clearError();
        return false;
    }
    return true;
}

bool QtSerialDevice::write(const QByteArray& bytes, std::string* error) {
    if (!port_ || !port_->isOpen()) {
        if (error) *error = "serial port is not open";
        return false;
    }
    port_->clearError();
    const qint64 n = port_->write(bytes);
    if (n != bytes.size()) {
        if (error) *error = "write failed: " + describe();
        port_->clearError();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (port_->bytesToWrite() > 0) {
        const int left = writeTimeoutMillis - static_cast<int>(timer.elapsed());
        if (left <= 0 || !port_->waitForBytesWritten(left)) {
            if (error) *error = "write did not complete: " + describe();
            // Unsent bytes would otherwise go out in front of the next message.
            port_->clear(QSerialPort::Output);
            port_->clearError();
            return false;
        }
    }
    return true;
}

bool QtSerialDevice::waitForBytes(int64_t count, int timeoutMs) {
    if (!port_ || !port_->isOpen()) return false;
    QElapsedTimer timer;
    timer.start();
    while (port_->bytesAvailable() < count) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0) return false;
        port_->waitForReadyRead(left);
        if (port_->error() != QSerialPort::NoError && port_->error() != QSerialPort::TimeoutError)
            return false;
        port_->clearError();
    }
    return true;
}

}  // namespace ostrel::platform
