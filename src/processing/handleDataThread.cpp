#include "processing/handleDataThread.h"

#include <exception>
#include <thread>

#include "cloud/SendCoapDataThread.h"
#include "cloud/WebService.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/ProductId.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "platform/FileSystem.h"
#include "platform/WindowMessage.h"
#include "store/DBUtil.h"

namespace ostrel {

namespace {

std::optional<QByteArray> fromHexStrict(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    for (char c : hex) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return std::nullopt;
    }
    return QByteArray::fromHex(QByteArray(hex.data(), static_cast<int>(hex.size())));
}

// Runs `job` on a detached thread and keeps `counter` up while it runs.
bool startHelper(const std::shared_ptr<std::atomic<int>>& counter, std::function<void()> job,
                 const std::string& what) {
    ++*counter;
    try {
        std::thread([counter, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                OSTREL_LOG_CAUGHT();
            }
            --*counter;
        }).detach();
        return true;
    } catch (...) {
        --*counter;
        OSTREL_LOG_CAUGHT("cannot start " + what);
        return false;
    }
}

// The stored values of deviceDict, with the three statuses under their old names.
const char* const kDeviceRowSql =
    "SELECT pressure_stand, pressure_stand_full, pressure_stand_middle, pressure_alarm, "
    "pressure_confirm, pressure_status AS oldp_status, vessol_no, temperature, "
    "temperature_alarm, temperature_confirm, temperature_status AS oldt_status, media, "
    "vessel_type, vessel_diameter, nominal_volume, psensor_type, diffpressure_stand, "
    "capacitance_stand, liquid_alarm, percent_confirm, percent_status AS oldl_status, "
    "product_version, user_density FROM realtime_data WHERE product_id = ?";

}  // namespace

handleDataThread::handleDataThread(Config* config, RecordQueue* dataQueue,
                                   RecordQueue* commandQueue, std::string name)
    : config_(config), dataQueue_(dataQueue), commandQueue_(commandQueue), name_(std::move(name)) {
    const int64_t now = Clock::instance().nowSeconds();
    lastResend_ = now;
    lastRefresh_ = now;
    if (!config_) {
        OSTREL_ERROR("handleDataThread: no configuration object; no temperature models");
        return;
    }
    auto models = config_->list("DEFAULT", "temperature_model");
    if (!models) {
        OSTREL_ERROR("handleDataThread: DEFAULT temperature_model is missing; no temperature models");
        return;
    }
    // An empty fragment would match every model; it lists nothing.
    for (const std::string& m : *models) {
        std::string fragment = trimText(m);
        if (!fragment.empty()) temperature_model_.push_back(fragment);
    }
}

bool handleDataThread::start() {
    if (started_.exchange(true)) {
        OSTREL_ERROR("handleDataThread " + name_ + " was started before");
        return false;
    }
    try {
        std::thread([this] {
            platform::nameCurrentThread(name_);
            run();
        }).detach();
        return true;
    } catch (...) {
        started_ = false;
        OSTREL_LOG_CAUGHT("cannot start " + name_);
        return false;
    }
}

void handleDataThread::run() {
    closeFulfilledUpgrades();
    for (;;) runOnce();
}

void handleDataThread::closeFulfilledUpgrades() {
    try {
        auto version = config_ ? config_->text("DEFAULT", "version") : std::nullopt;
        if (!version) {
            OSTREL_ERROR("DEFAULT version is missing; upgrade notices stay as they are");
            return;
        }
        DBUtil::insertOrUpdateOne(
            "UPDATE device_config_log SET status = '3', end_time = ? WHERE col_name = "
            "'velmora_back' AND status = '1' AND end_time IS NULL AND val = ?",
            {Value(static_cast<long long>(Clock::instance().nowSeconds())), Value(*version)});
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void handleDataThread::runOnce() {
    try {
        Clock::instance().sleepMillis(passSleepMillis);
        handleDictToDb();
        const int64_t now = Clock::instance().nowSeconds();
        // A clock set back must not hold the cycles off until it catches up.
        if (now < lastResend_) lastResend_ = now;
        if (now < lastRefresh_) lastRefresh_ = now;
        if (now - lastResend_ >= resendInterval_) {
            lastResend_ = now;
            resendStored();
        }
        if (now - lastRefresh_ >= refreshIntervalSeconds) {
            lastRefresh_ = now;
            sendMessageToWin(refreshDeviceNumber, "o2");
        }
        if (housekeeping_) housekeeping_(now);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

bool handleDataThread::handleDictToDb() {
    if (!dataQueue_) return false;
    const StoreRetry::Dispatch handleOne = [this](Record r) { dispatch(std::move(r)); };
    retry_.retryDue(handleOne, Clock::instance().nowSeconds());
    std::optional<Record> record = dataQueue_->tryTake();
    if (!record) return false;
    retry_.handle(std::move(*record), handleOne, Clock::instance().nowSeconds());
    return true;
}

void handleDataThread::dispatch(Record record) {
    try {
        const Value& uri = record.get("uri");
        if (!uri.isText()) {
            OSTREL_ERROR("record without uri dropped");
            return;
        }
        const std::string u = uri.asText();
        if (u == "o4") return;
        if (u == "test2") {
            test2(record);
            return;
        }
        const Value& pid = record.get("product_id");
        if (!pid.isText() || pid.asText().empty()) {
            OSTREL_ERROR("record of uri " + u + " without product_id dropped");
            return;
        }
        Records rows = readDeviceRows(trimText(pid.asText()));
        std::optional<Record> first;
        if (!rows.empty()) first = rows.front();
        attachDeviceDict(record, first);
        if (u == "o2")
            handleO2(std::move(record));
        else
            handleConfig(rows, record);
    } catch (...) {
        OSTREL_LOG_CAUGHT("record dropped");
    }
}

void handleDataThread::test2(const Record& record) {
    if (!DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES (?, ?)",
                                   {record.get("content"), record.get("time")}))
        OSTREL_ERROR("test2 record not stored");
}

void handleDataThread::setResendInterval(int64_t seconds) {
    if (seconds > 0) resendInterval_ = seconds;
}

void handleDataThread::resendStored() {
    Records rows = DBUtil::executeQuery("SELECT id, content FROM rowdata_send ORDER BY id DESC LIMIT ?",
                                        {Value(resendBatch)});
    for (const Record& row : rows) {
        const Value& id = row.get("id");
        const Value& content = row.get("content");
        std::optional<QByteArray> bytes;
        if (content.isText()) bytes = fromHexStrict(content.asText());
        if (!id.isInt() || !bytes || bytes->isEmpty()) {
            OSTREL_ERROR("rowdata_send row " + id.toText() + " holds no hexadecimal message; not resent");
            continue;
        }
        SendCoapDataThread::start(*bytes, true, config_, id.asInt());
    }
}

void handleDataThread::sendMessageToWin(uint32_t deviceNumber, const std::string& fromuri,
                                        int alarm) {
    if (fromuri != "o2") return;
    try {
        platform::sendWindowMessage(settings::WINDOW_TITLE,
                                    alarm == 0 ? platform::WM_REFRESH : platform::WM_ALARM,
                                    deviceNumber);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

Records handleDataThread::readDeviceRows(const std::string& productId) {
    return DBUtil::executeQuery(kDeviceRowSql, {Value(productId)});
}

void handleDataThread::attachDeviceDict(Record& record, const std::optional<Record>& row) {
    if (!row) {
        record.set("deviceDict", Value());
        return;
    }
    // A record holds values only: the row travels as a list of (name, value) pairs.
    List pairs;
    for (const auto& [key, value] : *row) pairs.push_back(Value(List{Value(key), value}));
    record.set("deviceDict", Value(std::move(pairs)));
}

std::optional<Record> handleDataThread::deviceDictOf(const Record& record) {
    const Value& dict = record.get("deviceDict");
    if (!dict.isList()) return std::nullopt;
    Record row;
    for (const Value& pair : dict.asList()) {
        const List& kv = pair.asList();
        if (kv.size() == 2 && kv[0].isText()) row.set(kv[0].asText(), kv[1]);
    }
    return row;
}

bool handleDataThread::hasTemperatureSensor(const Value& productVersion,
                                            const std::vector<std::string>& temperatureModel) {
    if (!productVersion.isText()) return false;
    const std::string& version = productVersion.asText();
    for (const std::string& fragment : temperatureModel)
        if (!fragment.empty() && version.find(fragment) != std::string::npos) return true;
    return false;
}

void handleDataThread::notifyInBackground(uint32_t deviceNumber, int alarm) {
    startHelper(helpers_, [deviceNumber, alarm] { sendMessageToWin(deviceNumber, "o2", alarm); },
                "window notification");
}

void handleDataThread::notifyInBackground(const std::string& productId, int alarm) {
    auto device = deviceNumberOf(productId);
    if (!device) {
        OSTREL_ERROR("product id '" + productId + "' has no device number; main window not told");
        return;
    }
    notifyInBackground(*device, alarm);
}

void handleDataThread::fetchBaseDataInBackground(const std::string& productId) {
    startHelper(helpers_, [productId] { WebService::getBasicDataFromCloud(productId, true); },
                "base data fetch");
}

}  // namespace ostrel
