#pragma once
// Relay sender: one UDP datagram to the cloud relay, one reply taken in, the
// outcome recorded for store-and-forward.
// Threading: one object per message; run() on one thread; start() from any thread.

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

class Config;
class UdpClient;
struct CloudRecord;

class SendCoapDataThread {
public:
    // `config` null: the process's shared configuration object (AppContext), or,
    // in a process that has none, a private copy read from conf/config.ini.
    SendCoapDataThread(QByteArray message, bool withErrorLog, Config* config = nullptr,
                       std::optional<int64_t> rowId = std::nullopt);
    ~SendCoapDataThread();
    SendCoapDataThread(const SendCoapDataThread&) = delete;
    SendCoapDataThread& operator=(const SendCoapDataThread&) = delete;

    // The whole sending, synchronously: datagram, reply (2 s at most), reply
    // handling, outcome record.
    void run();

    // Starts a detached thread running run(); false (and logged when withErrorLog)
    // if it cannot be started. The caller does not wait.
    static bool start(const QByteArray& message, bool withErrorLog = true, Config* config = nullptr,
                      std::optional<int64_t> rowId = std::nullopt);

    // How long run() waits for the reply, and the largest reply taken in. Only a
    // datagram with the message's id is the reply; others are dropped (logged)
    // and the wait goes on for the rest of the time.
    static constexpr int replyTimeoutMillis = 2000;
    static constexpr int maxReplySize = 20480;

private:
    Config* config();
    // Waits for the datagram that answers the message; false (logged) on time-out
    // or failure.
    bool awaitReply(UdpClient& socket, const std::string& relay, QByteArray* reply);
    bool handleReply(const QByteArray& reply);
    bool handleRecord(const CloudRecord& record);
    bool handleUpgradeNotice(const std::string& productId, const std::string& version);
    void logError(const char* file, int line, const std::string& text) const;
    void logInfo(const std::string& text) const;

    QByteArray message_;
    bool withErrorLog_;
    Config* config_;
    std::unique_ptr<Config> ownConfig_;
    std::optional<int64_t> rowId_;
    int64_t now_ = 0;
};

}  // namespace ostrel
