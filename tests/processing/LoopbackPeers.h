#pragma once
// Peers on 127.0.0.1 for the processing tests: a cloud relay that records the
// datagrams it gets, and a listener that counts the connections to the web
// service. Threading: each runs its own thread; the accessors are thread-safe.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel::test {

class UdpRelayPeer {
public:
    // `reply`: sent back for every datagram when set.
    explicit UdpRelayPeer(std::optional<QByteArray> reply = std::nullopt);
    ~UdpRelayPeer();
    UdpRelayPeer(const UdpRelayPeer&) = delete;
    UdpRelayPeer& operator=(const UdpRelayPeer&) = delete;

    uint16_t port() const { return port_; }
    // Waits up to `timeout` until at least `n` datagrams have arrived.
    bool waitFor(size_t n, std::chrono::milliseconds timeout);
    std::vector<QByteArray> received() const;

private:
    void loop();

    int fd_ = -1;
    uint16_t port_ = 0;
    std::optional<QByteArray> reply_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<QByteArray> received_;
    std::thread thread_;
};

// Accepts TCP connections and closes them at once; the caller's TLS handshake
// fails quickly, which is enough to see that a request was started.
class ConnectionCounter {
public:
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    uint16_t port() const { return port_; }
    int count() const { return count_.load(); }

private:
    void loop();

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace ostrel::test
