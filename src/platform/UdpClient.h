#pragma once
// A connected UDP socket: datagrams go to one peer, and only datagrams from that
// peer's address and port are received.
// Threading: one object per thread.

#include <QByteArray>

#include <cstdint>
#include <string>

namespace ostrel {

class UdpClient {
public:
    // TooLong: a datagram longer than `maxSize` arrived; it is dropped whole and
    // `datagram` holds nothing of it.
    enum class Receive { Datagram, TooLong, TimedOut, Failed };

    UdpClient() = default;
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Resolves `host` (IPv4) and connects the socket to host:port.
    bool open(const std::string& host, int port, std::string* error);
    bool send(const QByteArray& datagram, std::string* error);
    // Waits up to `timeoutMillis` for one datagram of up to `maxSize` bytes.
    Receive receive(QByteArray* datagram, int maxSize, int timeoutMillis, std::string* error);
    void close();

private:
    std::intptr_t fd_ = -1;  // a file descriptor, or a SOCKET on Windows
};

}  // namespace ostrel
