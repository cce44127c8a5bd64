#include "cloud/SendCoapDataThread.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "cloud/CloudStatus.h"
#include "cloud/RelayReply.h"
#include "cloud/WebService.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/Value.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "platform/UdpClient.h"
#include "store/DBSqlHandle.h"

#define SENDER_ERROR(text) logError(__FILE__, __LINE__, (text))

namespace ostrel {

namespace {

const char* const kUpgradeParam = "velmora_back";
const char* const kUpdatePicture = "static/image/about_update.png";

}  // namespace

SendCoapDataThread::SendCoapDataThread(QByteArray message, bool withErrorLog, Config* config,
                                       std::optional<int64_t> rowId)
    : message_(std::move(message)), withErrorLog_(withErrorLog), config_(config), rowId_(rowId) {}

SendCoapDataThread::~SendCoapDataThread() = default;

void SendCoapDataThread::logError(const char* file, int line, const std::string& text) const {
    if (withErrorLog_) ErrorLog::errorLog(file, line, text);
}

void SendCoapDataThread::logInfo(const std::string& text) const {
    if (withErrorLog_) ErrorLog::infoLog(text);
}

Config* SendCoapDataThread::config() {
    if (config_) return config_;
    // A sender started without an object still takes the process's one: a
    // private copy would write upgrade values that the next save of the shared
    // object overwrites. Only a process without one (a tool) reads the file.
    if (Config* shared = AppContext::instance().config) return shared;
    if (ownConfig_) return ownConfig_.get();
    auto own = std::make_unique<Config>();
    std::string error;
    const std::string path = AppContext::instance().baseDir + "/conf/config.ini";
    if (!own->load(path, &error)) {
        SENDER_ERROR("cannot read " + path + ": " + error);
        return nullptr;
    }
    ownConfig_ = std::move(own);
    return ownConfig_.get();
}

void SendCoapDataThread::run() {
    now_ = Clock::instance().nowSeconds();
    bool delivered = false;
    QByteArray reply;
    try {
        if (Config* cfg = config()) {
            settings::Installation inst;
            {
                std::lock_guard<std::recursive_mutex> guard(Config::lock());
                inst = settings::installation(*cfg);
            }
            if (inst.problem) SENDER_ERROR(*inst.problem);
            const std::string relay = inst.coapHost + ":" + std::to_string(inst.coapPort);
            UdpClient socket;
            std::string error;
            if (!socket.open(inst.coapHost, inst.coapPort, &error) ||
                !socket.send(message_, &error)) {
                SENDER_ERROR("relay " + relay + ": " + error);
            } else if (awaitReply(socket, relay, &reply)) {
                delivered = handleReply(reply);
            }
        }
    } catch (...) {
        SENDER_ERROR(ErrorLog::caught("relay sender"));
        delivered = false;
    }
    if (delivered) CloudStatus::noteRelayDelivered(Clock::instance().nowSeconds());
    try {
        std::optional<std::string> res;
        if (delivered) res = toHex(reply.constData(), static_cast<size_t>(reply.size()));
        DBSqlHandle::insertSendCloudRes(message_, delivered, res, rowId_);
    } catch (...) {
        SENDER_ERROR(ErrorLog::caught("relay outcome not recorded"));
    }
}

bool SendCoapDataThread::awaitReply(UdpClient& socket, const std::string& relay,
                                    QByteArray* reply) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline =
        Steady::now() + std::chrono::milliseconds(replyTimeoutMillis);
    const std::string id = RelayReply::messageId(message_);
    int dropped = 0;
    auto drop = [&](const std::string& what) {
        // One entry per sender, so a sprayer cannot fill the log through it.
        if (++dropped == 1)
            SENDER_ERROR("relay " + relay + ": " + what +
                         " dropped; still waiting for the reply to message " + id);
    };
    std::string error;
    UdpClient::Receive got = UdpClient::Receive::TimedOut;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            got = UdpClient::Receive::TimedOut;
            error = "timed out";
            break;
        }
        got = socket.receive(reply, maxReplySize, static_cast<int>(left), &error);
        if (got == UdpClient::Receive::Datagram && RelayReply::answers(message_, *reply)) break;
        if (got == UdpClient::Receive::Datagram) {
            drop("a datagram for message " + RelayReply::messageId(*reply) + " (" +
                 std::to_string(reply->size()) + " bytes: " +
                 toHex(reply->constData(), static_cast<size_t>(std::min(reply->size(), 16))) +
                 (reply->size() > 16 ? "..." : "") + ")");
            continue;
        }
        if (got == UdpClient::Receive::TooLong) {
            drop("a datagram longer than " + std::to_string(maxReplySize) + " bytes");
            continue;
        }
        break;
    }
    if (dropped > 1)
        SENDER_ERROR("relay " + relay + ": " + std::to_string(dropped) +
                     " datagrams in all dropped while waiting for the reply to message " + id);
    if (got == UdpClient::Receive::Datagram) return true;
    reply->clear();
    SENDER_ERROR("relay " + relay + ": " + error);
    logInfo(toHex(message_.constData(), static_cast<size_t>(message_.size())));
    return false;
}

// True when the message counts as delivered.
bool SendCoapDataThread::handleReply(const QByteArray& reply) {
    const RelayReply content = RelayReply::read(reply);
    if (content.kind == RelayReply::Kind::ProductId && !content.error) {
        DBSqlHandle::closeCloudChanges(content.productId, now_);
    }
    for (const CloudRecord& record : content.records)
        if (!handleRecord(record)) return false;
    if (content.error) {
        SENDER_ERROR(*content.error);
        return false;
    }
    return true;
}

bool SendCoapDataThread::handleRecord(const CloudRecord& record) {
    if (record.param == kUpgradeParam && !handleUpgradeNotice(record.productId, record.val))
        return false;
    // A change the downlink could not carry is refused here; the rest of the
    // reply is still taken. Upgrade notices are no instrument values.
    std::string why;
    if (record.param != kUpgradeParam &&
        !DBSqlHandle::checkConfigValue(record.uri, record.val, &why)) {
        SENDER_ERROR("cloud entry " + std::to_string(record.id) + " (" + record.param + " of " +
                     record.productId + ") refused: " + why);
        return true;
    }
    // Repeated entries hit the uniqueness rule on cloud_id and are left out.
    DBSqlHandle::insertCloudChange(record.id, record.productId, record.uri, record.param,
                                   record.val, now_);
    return true;
}

bool SendCoapDataThread::handleUpgradeNotice(const std::string& productId,
                                             const std::string& version) {
    Config* cfg = config();
    if (!cfg) return false;
    std::optional<std::string> machex, running;
    {
        std::lock_guard<std::recursive_mutex> guard(Config::lock());
        machex = cfg->text("DEFAULT", "machex");
        running = cfg->text("DEFAULT", "version");
    }
    if (!machex || !running) {
        SENDER_ERROR("upgrade notice: the configuration lacks machex or version of DEFAULT");
        return false;
    }
    if (productId != *machex) {
        logInfo("the different server config machex：" + productId + " ,the pc machex:" + *machex);
        return true;
    }
    if (version == *running) {
        logInfo("the server config the same version:" + version + " ");
        return true;
    }
    std::string error;
    {
        std::lock_guard<std::recursive_mutex> guard(Config::lock());
        if (!cfg->set("URL", "about_file", Value(kUpdatePicture)) ||
            !cfg->set("GRADEUP", "to_version", Value(version))) {
            SENDER_ERROR(
                "upgrade notice: configuration not written: cannot set about_file of [URL] "
                "and to_version of [GRADEUP] to " +
                version);
            return false;
        }
        if (!cfg->save(&error)) {
            SENDER_ERROR("upgrade notice: configuration not written: " + error);
            return false;
        }
    }
    std::optional<std::string> url =
        WebService::getVersionFileUrl(*machex, version, withErrorLog_, cfg);
    if (url) {
        std::lock_guard<std::recursive_mutex> guard(Config::lock());
        if (!cfg->setAndSave("GRADEUP", "version_file_url", Value(*url), &error)) {
            SENDER_ERROR("upgrade notice: configuration not written: " + error);
            return false;
        }
    }
    return true;
}

bool SendCoapDataThread::start(const QByteArray& message, bool withErrorLog, Config* config,
                               std::optional<int64_t> rowId) {
    try {
        std::thread([message, withErrorLog, config, rowId]() {
            try {
                SendCoapDataThread sender(message, withErrorLog, config, rowId);
                sender.run();
            } catch (...) {
                if (withErrorLog) OSTREL_LOG_CAUGHT("relay sender");
            }
        }).detach();
        return true;
    } catch (...) {
        if (withErrorLog) OSTREL_LOG_CAUGHT("relay sender not started");
        return false;
    }
}

}  // namespace ostrel
