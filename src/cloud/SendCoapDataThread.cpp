#include "cloud/SendCoapDataThread.h"

#include <mutex>
#include <thread>

#include "cloud/LiteralReader.h"
#include "cloud/UdpClient.h"
#include "cloud/WebService.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/Value.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"

#define SENDER_ERROR(text) logError(__FILE__, __LINE__, (text))

namespace ostrel {

namespace {

const char* const kUpgradeParam = "velmora_back";
const char* const kUpdatePicture = "static/image/about_update.png";
constexpr int kProductIdReplySize = 12;

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}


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
            const std::string relay = inst.coapHost + ":" + std::to_string(inst.coapPort);
            UdpClient socket;
            std::string error;
            if (!socket.open(inst.coapHost, inst.coapPort, &error) || !socket.send(message_, &error)) {
                SENDER_ERROR("relay " + relay + ": " + error);
            } else {
                UdpClient::Receive got =
                    socket.receive(&reply, maxReplySize, replyTimeoutMillis, &error);
                if (got == UdpClient::Receive::Datagram) {
                    delivered = handleReply(reply);
                } else {
                    SENDER_ERROR("relay " + relay + ": " + error);
                    logInfo(toHex(message_.constData(), static_cast<size_t>(message_.size())));
                }
            }
        }
    } catch (const std::exception& e) {
        SENDER_ERROR(std::string("relay sender: ") + e.what());
        delivered = false;
    }
    try {
        std::optional<std::string> res;
        if (delivered) res = toHex(reply.constData(), static_cast<size_t>(reply.size()));
        DBSqlHandle::insertSendCloudRes(message_, delivered, res, rowId_);
    } catch (const std::exception& e) {
        SENDER_ERROR(std::string("relay outcome not recorded: ") + e.what());
    }
}

// True when the message counts as delivered.
bool SendCoapDataThread::handleReply(const QByteArray& reply) {
    if (reply.size() < 2 || static_cast<unsigned char>(reply[0]) != 0x60 ||
        static_cast<unsigned char>(reply[1]) != 0x45)
        return true;  // 0x60 0x86 and anything else: nothing to take in
    const int marker = reply.indexOf(static_cast<char>(0xFF), 4);
    if (marker < 0) return true;
    const QByteArray payload = reply.mid(marker + 1);
    if (payload.size() == kProductIdReplySize) {
        if (!LiteralReader::isUtf8(std::string_view(payload.constData(), static_cast<size_t>(payload.size())))) {
            SENDER_ERROR("relay reply: product id is not UTF-8 text: " +
                         toHex(payload.constData(), static_cast<size_t>(payload.size())));
            return false;
        }
        const std::string productId(payload.constData(), static_cast<size_t>(payload.size()));
        DBUtil::insertOrUpdateOne(
            "UPDATE device_config_log SET status = 'server', end_time = ? "
            "WHERE product_id = ? AND status IN ('1', '2') AND end_time IS NULL AND cloud_id > 0",
            {Value(static_cast<long long>(now_)), Value(productId)});
        return true;
    }
    return handleRecords(std::string(payload.constData(), static_cast<size_t>(payload.size())));
}

bool SendCoapDataThread::handleRecords(const std::string& text) {
    std::string error;
    std::optional<LiteralValue> parsed = LiteralReader::parse(text, &error);
    if (!parsed) {
        SENDER_ERROR("relay reply: " + error);
        return false;
    }
    if (!parsed->isList()) {
        SENDER_ERROR(std::string("relay reply: a list of records expected, found ") +
                     LiteralValue::kindName(parsed->kind()));
        return false;
    }
    const LiteralValue::Items& records = parsed->items();
    for (size_t i = 0; i < records.size(); ++i)
        if (!handleRecord(records[i], i)) return false;
    return true;
}

bool SendCoapDataThread::handleRecord(const LiteralValue& record, size_t index) {
    const std::string where = "relay reply record " + std::to_string(index);
    if (!record.isDict()) {
        SENDER_ERROR(where + ": a braced record expected, found " +
                     LiteralValue::kindName(record.kind()));
        return false;
    }
    for (const char* key : {"id", "product_id", "uri", "param", "val"}) {
        if (!record.member(key)) {
            SENDER_ERROR(where + " lacks \"" + key + "\"");
            return false;
        }
    }
    // The cloud's identifier keeps its entries unique; 0 and below would pass
    // as entries made on this PC and be stored again at every delivery.
    const LiteralValue& idField = *record.member("id");
    std::optional<long long> id;
    if (idField.isInt()) id = idField.asInt();
    else if (idField.isText()) id = parseInt(idField.asText());
    if (!id || *id <= 0) {
        SENDER_ERROR(where + ": \"id\" is not a whole number above 0");
        return false;
    }
    const LiteralValue& productField = *record.member("product_id");
    std::string productId;
    if (productField.isText()) productId = productField.asText();
    else if (productField.isInt()) productId = std::to_string(productField.asInt());
    else {
        SENDER_ERROR(where + ": \"product_id\" is not a text");
        return false;
    }
    for (const char* key : {"uri", "param", "val"}) {
        if (!record.member(key)->isText()) {
            SENDER_ERROR(where + ": \"" + key + "\" is not a text");
            return false;
        }
    }
    const std::string uri = trimmed(record.member("uri")->asText());
    const std::string param = trimmed(record.member("param")->asText());
    const std::string val = trimmed(record.member("val")->asText());

    if (param == kUpgradeParam && !handleUpgradeNotice(productId, val)) return false;

    // Repeated entries hit the uniqueness rule on cloud_id and are left out.
    DBUtil::insertOrUpdateOne(
        "INSERT OR IGNORE INTO device_config_log "
        "(cloud_id, product_id, uri, col_name, val, status, create_time, creator_id) "
        "VALUES (?, ?, ?, ?, ?, '1', ?, 1)",
        {Value(*id), Value(productId), Value(uri), Value(param), Value(val),
         Value(static_cast<long long>(now_))});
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
            !cfg->set("GRADEUP", "to_version", Value(version)) || !cfg->save(&error)) {
            SENDER_ERROR("upgrade notice: configuration not written " + error);
            return false;
        }
    }
    std::optional<std::string> url = WebService::getVersionFileUrl(*machex, version, withErrorLog_, cfg);
    if (url) {
        std::lock_guard<std::recursive_mutex> guard(Config::lock());
        if (!cfg->setAndSave("GRADEUP", "version_file_url", Value(*url), &error)) {
            SENDER_ERROR("upgrade notice: configuration not written " + error);
            return false;
        }
    }
    return true;
}

bool SendCoapDataThread::start(QByteArray message, bool withErrorLog, Config* config,
                               std::optional<int64_t> rowId) {
    try {
        std::thread([message, withErrorLog, config, rowId]() {
            try {
                SendCoapDataThread sender(message, withErrorLog, config, rowId);
                sender.run();
            } catch (...) {
                if (withErrorLog) OSTREL_ERROR("relay sender: " + ErrorLog::describe(std::current_exception()));
            }
        }).detach();
        return true;
    } catch (const std::exception& e) {
        if (withErrorLog) OSTREL_ERROR(std::string("relay sender not started: ") + e.what());
        return false;
    }
}

}  // namespace ostrel
