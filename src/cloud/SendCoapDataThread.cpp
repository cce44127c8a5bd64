#include "cloud/SendCoapDataThread.h"

#include <thread>

#include "core/Config.h"
#include "core/ErrorLog.h"

namespace ostrel {

SendCoapDataThread::SendCoapDataThread(QByteArray message, bool withErrorLog, Config* config,
                                       std::optional<int64_t> rowId)
    : message_(std::move(message)), withErrorLog_(withErrorLog), config_(config), rowId_(rowId) {}

SendCoapDataThread::~SendCoapDataThread() = default;

void SendCoapDataThread::run() {}

bool SendCoapDataThread::start(QByteArray message, bool withErrorLog, Config* config,
                               std::optional<int64_t> rowId) {
    try {
        std::thread([message, withErrorLog, config, rowId]() {
            SendCoapDataThread sender(message, withErrorLog, config, rowId);
            sender.run();
        }).detach();
        return true;
    } catch (const std::exception& e) {
        if (withErrorLog) OSTREL_ERROR(std::string("relay sender not started: ") + e.what());
        return false;
    }
}

}  // namespace ostrel
