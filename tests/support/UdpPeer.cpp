#include "support/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ostrel::test {

namespace {
int boundLoopbackSocket(int* port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("UdpPeer: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("UdpPeer: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (port) *port = ntohs(addr.sin_port);
    return fd;
}
}  // namespace

UdpPeer::UdpPeer() {
    fd_ = boundLoopbackSocket(&port_);
    strayFd_ = boundLoopbackSocket(nullptr);
    thread_ = std::thread([this] { serve(); });
}

UdpPeer::~UdpPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(strayFd_);
}

void UdpPeer::setReply(std::optional<QByteArray> reply) {
    setResponder([reply](const QByteArray&) { return reply; });
}

void UdpPeer::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void UdpPeer::setStrayReply(std::optional<QByteArray> stray) {
    std::lock_guard<std::mutex> lock(mutex_);
    stray_ = std::move(stray);
}

void UdpPeer::setLeadingReplies(std::vector<QByteArray> datagrams) {
    std::lock_guard<std::mutex> lock(mutex_);
    leading_ = std::move(datagrams);
}

QByteArray UdpPeer::withIdOf(const QByteArray& received, QByteArray reply) {
    if (received.size() >= 4 && reply.size() >= 4) {
        reply[2] = received[2];
        reply[3] = received[3];
    }
    return reply;
}

void UdpPeer::setAnswer(QByteArray reply) {
    setResponder([reply](const QByteArray& got) { return withIdOf(got, reply); });
}

std::vector<QByteArray> UdpPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool UdpPeer::waitForReceived(size_t count, int timeoutMillis) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (received_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size() >= count;
}

void UdpPeer::serve() {
    QByteArray buffer(65536, 0);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer.data(), static_cast<size_t>(buffer.size()), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        QByteArray datagram = buffer.left(static_cast<int>(n));
        Responder responder;
        std::optional<QByteArray> stray;
        std::vector<QByteArray> leading;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(datagram);
            responder = responder_;
            stray = stray_;
            leading = leading_;
        }
        for (const QByteArray& d : leading) {
            ::sendto(fd_, d.constData(), static_cast<size_t>(d.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (stray) {
            ::sendto(strayFd_, stray->constData(), static_cast<size_t>(stray->size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
            // Let the stray datagram arrive first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::optional<QByteArray> reply = responder ? responder(datagram) : std::nullopt;
        if (reply)
            ::sendto(fd_, reply->constData(), static_cast<size_t>(reply->size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
    }
}

}  // namespace ostrel::test
