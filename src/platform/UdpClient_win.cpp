#include "platform/UdpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

namespace ostrel {

namespace {

bool startWinsock(std::string* error) {
    static std::once_flag once;
    static int rc = 0;
    std::call_once(once, [] {
        WSADATA data;
        rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0) *error = "WSAStartup: error " + std::to_string(rc);
    return rc == 0;
}

std::string socketError(const char* what) {
    return std::string(what) + ": error " + std::to_string(::WSAGetLastError());
}

SOCKET handle(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

}  // namespace

UdpClient::~UdpClient() { close(); }

void UdpClient::close() {
    if (fd_ != -1) ::closesocket(handle(fd_));
    fd_ = -1;
}

bool UdpClient::open(const std::string& host, int port, std::string* error) {
    close();
    if (!startWinsock(error)) return false;
    if (port <= 0 || port > 65535) {
        *error = "invalid port " + std::to_string(port);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || !found) {
        *error = "cannot resolve " + host + ": error " + std::to_string(rc);
        return false;
    }
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        *error = socketError("socket");
        ::freeaddrinfo(found);
        return false;
    }
    fd_ = static_cast<std::intptr_t>(s);
    // Connecting makes the stack drop datagrams from any other address or port.
    rc = ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
    ::freeaddrinfo(found);
    if (rc != 0) {
        *error = socketError("connect");
        close();
        return false;
    }
    return true;
}

bool UdpClient::send(const QByteArray& datagram, std::string* error) {
    if (fd_ == -1) {
        *error = "socket not open";
        return false;
    }
    int n = ::send(handle(fd_), datagram.constData(), datagram.size(), 0);
    if (n == SOCKET_ERROR) {
        *error = socketError("send");
        return false;
    }
    if (n != datagram.size()) {
        *error = "send: datagram cut to " + std::to_string(n) + " bytes";
        return false;
    }
    return true;
}

UdpClient::Receive UdpClient::receive(QByteArray* datagram, int maxSize, int timeoutMillis,
                                      std::string* error) {
    if (fd_ == -1) {
        *error = "socket not open";
        return Receive::Failed;
    }
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMillis);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            *error = "timed out";
            return Receive::TimedOut;
        }
        WSAPOLLFD p{};
        p.fd = handle(fd_);
        p.events = POLLRDNORM;
        int rc = ::WSAPoll(&p, 1, static_cast<INT>(left.count()));
        if (rc == SOCKET_ERROR) {
            *error = socketError("poll");
            return Receive::Failed;
        }
        if (rc == 0) continue;
        datagram->resize(maxSize + 1);
        int n = ::recv(handle(fd_), datagram->data(), maxSize + 1, 0);
        if (n == SOCKET_ERROR) {
            const int code = ::WSAGetLastError();
            // A datagram longer than the buffer arrives cut to it: refused whole.
            if (code == WSAEMSGSIZE) {
                datagram->clear();
                return Receive::TooLong;
            }
            if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
            // A refused port shows up as WSAECONNRESET from the peer's ICMP answer.
            *error = "recv: error " + std::to_string(code);
            datagram->clear();
            return Receive::Failed;
        }
        if (n > maxSize) {
            datagram->clear();
            return Receive::TooLong;
        }
        datagram->resize(n);
        return Receive::Datagram;
    }
}

}  // namespace ostrel
