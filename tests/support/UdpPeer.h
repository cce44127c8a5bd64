#pragma once
// A UDP peer on 127.0.0.1 for tests: records every datagram it receives and
// answers each one as scripted, from its own port or, for stray replies, from
// a second socket on another port.
// Threading: the peer serves on its own thread; every member is callable from any thread.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel::test {

class UdpPeer {
public:
    // The answer to one received datagram; none keeps the peer silent.
    using Responder = std::function<std::optional<QByteArray>(const QByteArray& received)>;

    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int port() const { return port_; }
    // A fixed answer for every datagram (none: silence, the initial state).
    void setReply(std::optional<QByteArray> reply);
    void setResponder(Responder responder);
    // Sent from another port just before the answer (or instead of it when silent).
    void setStrayReply(std::optional<QByteArray> stray);
    // Several datagrams from the peer's own port, in order, before the answer.
    void setLeadingReplies(std::vector<QByteArray> datagrams);
    // `reply` with the message id (bytes 2 and 3) of the datagram it answers.
    static QByteArray withIdOf(const QByteArray& received, QByteArray reply);
    // Answers every datagram with `reply` carrying that datagram's message id.
    void setAnswer(QByteArray reply);

    std::vector<QByteArray> received() const;
    // Waits up to `timeoutMillis` until at least `count` datagrams arrived.
    bool waitForReceived(size_t count, int timeoutMillis) const;

private:
    void serve();

    int fd_ = -1;
    int strayFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Responder responder_;
    std::optional<QByteArray> stray_;
    std::vector<QByteArray> leading_;
    std::vector<QByteArray> received_;
    std::thread thread_;
};

}  // namespace ostrel::test
