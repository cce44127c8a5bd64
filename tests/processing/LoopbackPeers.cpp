#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrel::test {

namespace {

int bindLoopback(int type, uint16_t* port) {
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

}  // namespace

ConnectionCounter::ConnectionCounter() {
    fd_ = bindLoopback(SOCK_STREAM, &port_);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { loop(); });
}

ConnectionCounter::~ConnectionCounter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void ConnectionCounter::loop() {
    while (!stop_) {
        if (!readable(fd_, 50)) continue;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++count_;
        ::close(c);
    }
}

}  // namespace ostrel::test
