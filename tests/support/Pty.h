#pragma once
// A pseudo-terminal pair in raw mode playing the serial line: the test holds
// the master side, the code under test opens the slave path as its port.
// Threading: one thread at a time.

#include <QByteArray>

#include <string>

namespace ostrel::test {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    // The slave device path, e.g. /dev/pts/7.
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes all bytes to the line (towards the slave).
    bool write(const QByteArray& bytes);
    // Reads from the line until `count` bytes have come or `timeoutMs` passed.
    QByteArray read(int count, int timeoutMs);
    // Reads until nothing more arrives for `quietMs` (bounded by `timeoutMs`).
    QByteArray drain(int quietMs, int timeoutMs);
    // Waits until some process holds the slave side open.
    bool waitForPeer(int timeoutMs);
    // Closes the master side: the device vanishes for whoever holds the slave.
    void closeMaster();

private:
    int master_ = -1;
    std::string slavePath_;
    std::string error_;
};

}  // namespace ostrel::test
