#include "platform/UdpClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/ErrorText.h"

namespace ostrel {

namespace {
std::string systemError(const char* what) {
    return std::string(what) + ": " + platform::errorText(errno);
}
}  // namespace

UdpClient::~UdpClient() { close(); }

void UdpClient::close() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = -1;
}

bool UdpClient::open(const std::string& host, int port, std::string* error) {
    close();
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
        *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        *error = systemError("socket");
        ::freeaddrinfo(found);
        return false;
    }
    // Connecting makes the kernel drop datagrams from any other address or port.
    rc = ::connect(static_cast<int>(fd_), found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc != 0) {
        *error = systemError("connect");
        close();
        return false;
    }
    return true;
}

bool UdpClient::send(const QByteArray& datagram, std::string* error) {
    if (fd_ < 0) {
        *error = "socket not open";
        return false;
    }
    ssize_t n;
    do {
        n = ::send(static_cast<int>(fd_), datagram.constData(),
                   static_cast<size_t>(datagram.size()), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = systemError("send");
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
    if (fd_ < 0) {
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
        pollfd p{static_cast<int>(fd_), POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0) {
            if (errno == EINTR) continue;
            *error = systemError("poll");
            return Receive::Failed;
        }
        if (rc == 0) continue;  // the deadline check above ends the wait
        // One byte of room beyond the limit tells a datagram that fits from a
        // longer one, which the kernel would otherwise cut silently.
        datagram->resize(maxSize + 1);
        ssize_t n = ::recv(static_cast<int>(fd_), datagram->data(),
                           static_cast<size_t>(maxSize) + 1, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // A refused port shows up here as ECONNREFUSED from the peer's ICMP answer.
            *error = systemError("recv");
            datagram->clear();
            return Receive::Failed;
        }
        if (n > maxSize) {
            datagram->clear();
            return Receive::TooLong;
        }
        datagram->resize(static_cast<int>(n));
        return Receive::Datagram;
    }
}

}  // namespace ostrel
