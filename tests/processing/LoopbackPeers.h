#pragma once
// A peer on 127.0.0.1 for the processing tests: a listener that counts the
// connections to the web service. Threading: runs its own thread; the
// accessors are thread-safe.

#include <atomic>
#include <cstdint>
#include <thread>

namespace ostrel::test {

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
