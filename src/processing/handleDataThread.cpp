#include "processing/handleDataThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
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
#include "store/DBSqlHandle.h"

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

}  // namespace

// Window notifications without one thread per report. Refreshes collapse: one
// kept sender, started with the first refresh and waiting between them, and
// what is asked for while it sends makes one more refresh; it counts as a
// helper only while a refresh is wanted or being sent. Alarm checks are each delivered, in order,
// by senders that take the queue in turn; a new sender starts only when every sender is inside a
// handler (an alarm pop-up holds its sender until it closes), so the threads
// stay within a few plus the open pop-ups at any report rate.
struct handleDataThread::Notifications {
    std::mutex mutex;
    std::condition_variable refreshAsked;
    bool refreshWanted = false;
    uint32_t refreshDevice = 0;
    bool refreshSending = false;
    bool refreshSender = false;  // the kept sender thread runs
    bool stopping = false;       // its owner is gone: the sender ends
    std::deque<uint32_t> alarms;
    int alarmSenders = 0;
    int alarmSendersFree = 0;  // not inside a begun handler
    int peak = 0;
    std::shared_ptr<std::atomic<int>> helpers;

    int threads() const { return (refreshSending ? 1 : 0) + alarmSenders; }
    void notePeak() { peak = std::max(peak, threads()); }

    static void refresh(const std::shared_ptr<Notifications>& self, uint32_t device) {
        // No window, nobody to tell: the sender is not woken for nothing (the
        // wake-up costs as much as a store write). A window that appears later
        // reads every row when it starts.
        if (!platform::windowPresent(settings::WINDOW_TITLE)) return;
        std::unique_lock<std::mutex> lock(self->mutex);
        self->refreshWanted = true;
        self->refreshDevice = device;
        if (!self->refreshSending) {
            // Counted from the request, so that no one sees the helpers idle
            // before the sender has woken.
            self->refreshSending = true;
            ++*self->helpers;
            self->notePeak();
        }
        if (self->refreshSender) {
            lock.unlock();
            self->refreshAsked.notify_one();
            return;
        }
        try {
            std::thread([self] { self->sendRefreshes(); }).detach();
            self->refreshSender = true;
        } catch (...) {
            self->refreshWanted = false;
            self->refreshSending = false;
            --*self->helpers;
            OSTREL_LOG_CAUGHT("cannot start window notification");
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        refreshAsked.notify_all();
    }

    void sendRefreshes() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            refreshAsked.wait(lock, [this] { return refreshWanted || stopping; });
            if (!refreshWanted) break;
            refreshWanted = false;
            const uint32_t device = refreshDevice;
            lock.unlock();
            try {
                handleDataThread::sendMessageToWin(device, "o2", 0);
            } catch (...) {
                OSTREL_LOG_CAUGHT();
            }
            lock.lock();
            if (!refreshWanted) {
                refreshSending = false;
                --*helpers;
            }
        }
        refreshSender = false;
    }

    static void alarmCheck(const std::shared_ptr<Notifications>& self, uint32_t device) {
        std::unique_lock<std::mutex> lock(self->mutex);
        self->alarms.push_back(device);
        startAlarmSenderIfNeeded(self, lock);
    }

    // Under the lock; a sender is started when none is free to take the queue.
    static void startAlarmSenderIfNeeded(const std::shared_ptr<Notifications>& self,
                                         std::unique_lock<std::mutex>& lock) {
        if (self->alarms.empty() || self->alarmSendersFree > 0) return;
        ++self->alarmSenders;
        ++self->alarmSendersFree;
        self->notePeak();
        lock.unlock();
        if (!startHelper(
                self->helpers, [self] { sendAlarmChecks(self); }, "window notification")) {
            lock.lock();
            --self->alarmSenders;
            --self->alarmSendersFree;
            return;
        }
        lock.lock();
    }

    static void sendAlarmChecks(const std::shared_ptr<Notifications>& self) {
        for (;;) {
            uint32_t device = 0;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (self->alarms.empty()) {
                    --self->alarmSenders;
                    --self->alarmSendersFree;
                    return;
                }
                device = self->alarms.front();
                self->alarms.pop_front();
            }
            // Counted on the window's thread, so a sender is free again the
            // moment its handler returns, however late its thread wakes.
            auto begins = [self] {
                std::unique_lock<std::mutex> lock(self->mutex);
                --self->alarmSendersFree;
                startAlarmSenderIfNeeded(self, lock);
            };
            auto ends = [self] {
                std::lock_guard<std::mutex> lock(self->mutex);
                ++self->alarmSendersFree;
            };
            try {
                platform::sendWindowMessage(settings::WINDOW_TITLE, platform::WM_ALARM, device,
                                            begins, ends);
            } catch (...) {
                OSTREL_ERROR(ErrorLog::describe(std::current_exception()));
            }
        }
    }
};

struct handleDataThread::Fetches {
    std::mutex mutex;
    std::set<std::string> running;
};

handleDataThread::handleDataThread(Config* config, RecordQueue* dataQueue,
                                   RecordQueue* commandQueue, std::string name)
    : config_(config),
      dataQueue_(dataQueue),
      commandQueue_(commandQueue),
      name_(std::move(name)),
      notifications_(std::make_shared<Notifications>()),
      fetches_(std::make_shared<Fetches>()) {
    notifications_->helpers = helpers_;
    const int64_t now = Clock::instance().nowSeconds();
    lastResend_ = now;
    lastRefresh_ = now;
    if (!config_) {
        OSTREL_ERROR("handleDataThread: no configuration object; no temperature models");
        return;
    }
    auto models = config_->list("DEFAULT", "temperature_model");
    if (!models) {
        OSTREL_ERROR(
            "handleDataThread: DEFAULT temperature_model is missing; no temperature models");
        return;
    }
    // An empty fragment would match every model; it lists nothing.
    for (const std::string& m : *models) {
        std::string fragment = trimText(m);
        if (!fragment.empty()) temperature_model_.push_back(fragment);
    }
}

handleDataThread::~handleDataThread() { notifications_->stop(); }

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
        DBSqlHandle::closeFulfilledUpgrades(*version, Clock::instance().nowSeconds());
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

void handleDataThread::runOnce() {
    try {
        if (!dataQueue_ || dataQueue_->empty()) Clock::instance().sleepMillis(passSleepMillis);
        handleDictToDb();
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
    try {
        housekeeping(Clock::instance().nowSeconds());
    } catch (...) {
        OSTREL_ERROR(ErrorLog::describe(std::current_exception()));
    }
}

void handleDataThread::housekeeping(int64_t now) {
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
    if (!DBSqlHandle::insertTest2(record.get("content"), record.get("time")))
        OSTREL_ERROR("test2 record not stored");
}

void handleDataThread::setResendInterval(int64_t seconds) {
    if (seconds > 0) resendInterval_ = seconds;
}

void handleDataThread::resendStored() {
    Records rows = DBSqlHandle::storedRelayMessages(resendBatch);
    for (const Record& row : rows) {
        const Value& id = row.get("id");
        const Value& content = row.get("content");
        std::optional<QByteArray> bytes;
        if (content.isText()) bytes = fromHexStrict(content.asText());
        if (!id.isInt() || !bytes || bytes->isEmpty()) {
            OSTREL_ERROR("rowdata_send row " + id.toText() +
                         " holds no hexadecimal message; not resent");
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
    return DBSqlHandle::deviceState(productId);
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
    if (alarm == 0)
        Notifications::refresh(notifications_, deviceNumber);
    else
        Notifications::alarmCheck(notifications_, deviceNumber);
}

int handleDataThread::notificationThreads() const {
    std::lock_guard<std::mutex> lock(notifications_->mutex);
    return notifications_->threads();
}

int handleDataThread::notificationThreadsPeak() const {
    std::lock_guard<std::mutex> lock(notifications_->mutex);
    return notifications_->peak;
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
    {
        std::lock_guard<std::mutex> lock(fetches_->mutex);
        if (fetches_->running.count(productId) ||
            static_cast<int>(fetches_->running.size()) >= baseDataFetchesAtOnce)
            return;
        fetches_->running.insert(productId);
    }
    std::shared_ptr<Fetches> fetches = fetches_;
    const bool started = startHelper(
        helpers_,
        [productId, fetches] {
            try {
                WebService::getBasicDataFromCloud(productId, true);
            } catch (...) {
                OSTREL_ERROR(ErrorLog::describe(std::current_exception()));
            }
            std::lock_guard<std::mutex> lock(fetches->mutex);
            fetches->running.erase(productId);
        },
        "base data fetch");
    if (!started) {
        std::lock_guard<std::mutex> lock(fetches_->mutex);
        fetches_->running.erase(productId);
    }
}

}  // namespace ostrel
