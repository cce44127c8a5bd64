#pragma once
// The processing thread: takes the decoded reports off the data queue as fast
// as they come (one per pass, sleeping only when none waits), evaluates telemetry (statuses,
// contents, alarms), tracks parameter changes, resends stored relay messages and asks the main
// window to refresh. Threading: one instance; run()/runOnce()/handlers on one thread at a time
// (start() runs them on a detached thread); sendMessageToWin from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppContext.h"
#include "core/Value.h"
#include "processing/StoreRetry.h"
#include "store/ConfigLogStatus.h"
#include "store/DBSqlHandle.h"

namespace ostrel {

class Config;
class StoreTransaction;

class handleDataThread {
public:
    // Timing of the loop, in milliseconds and seconds.
    static constexpr int64_t passSleepMillis = 500;
    static constexpr int64_t resendIntervalSeconds = 300;
    static constexpr int64_t refreshIntervalSeconds = 600;
    static constexpr int resendBatch = 5;
    // Base data fetches running at once; a report that finds its instrument's
    // fetch running, or this many, starts none (the next report asks again
    // while the vessel data are incomplete).
    static constexpr int baseDataFetchesAtOnce = 4;
    // Device number of the periodic refresh message.
    static constexpr uint32_t refreshDeviceNumber = 1234;

    // Reads `temperature_model` once; the two cycle timestamps start now
    // (Clock::instance()). The objects must outlive the thread.
    handleDataThread(Config* config, RecordQueue* dataQueue, RecordQueue* commandQueue,
                     std::string name = "handleData");
    // Ends the kept notification sender once it is idle.
    ~handleDataThread();
    handleDataThread(const handleDataThread&) = delete;
    handleDataThread& operator=(const handleDataThread&) = delete;

    // Runs run() on a detached background thread named after the instance; the
    // instance must then live until the process ends. False (logged) when the
    // thread cannot be started or was started before.
    bool start();
    // The thread body: the start step, then runOnce() forever.
    void run();

    // Start step: closes the pending upgrade notices the running version fulfils.
    void closeFulfilledUpgrades();
    // One pass: the 0.5 s sleep when the queue is empty, at most one record,
    // the due cycles. Never throws.
    void runOnce();
    // Takes one record off the data queue and dispatches it; false when the
    // queue was empty. Reports kept for a full disk are tried again first.
    bool handleDictToDb();
    // Dispatch of one record by its uri (failures logged, the record dropped).
    void dispatch(Record record);

    // Telemetry evaluation of a record that carries `deviceDict` (see
    // attachDeviceDict).
    void handleO2(Record record);
    // Parameter tracking: the instrument's realtime_data rows (none or one) and
    // the parameter record.
    void handleConfig(const Records& rows, const Record& record);
    // Stores a test record's `content` and `time`.
    void test2(const Record& record);

    // Resend cycle: relay senders for the newest stored relay messages.
    void resendStored();
    // Called once a pass after the cycles, with the current time (the daily
    // backup); set before start().
    void setHousekeeping(std::function<void(int64_t)> housekeeping) {
        housekeeping_ = std::move(housekeeping);
    }
    // Seconds between resend cycles (resendIntervalSeconds unless a test shortens it).
    void setResendInterval(int64_t seconds);
    int64_t resendInterval() const { return resendInterval_; }

    // Delivers 50075 (alarm 0) or 50076 to the main window and waits until it
    // was handled; only `fromuri` "o2" sends; no window means nothing happens.
    static void sendMessageToWin(uint32_t deviceNumber, const std::string& fromuri, int alarm = 0);

    // The stored state the evaluation needs, read from the instrument's
    // realtime_data row (statuses under oldp_status/oldt_status/oldl_status).
    static Records readDeviceRows(const std::string& productId);
    // Puts `deviceDict` on the record: null for none, else the row's values.
    static void attachDeviceDict(Record& record, const std::optional<Record>& row);
    static std::optional<Record> deviceDictOf(const Record& record);
    // True when the product version contains one of the model fragments.
    static bool hasTemperatureSensor(const Value& productVersion,
                                     const std::vector<std::string>& temperatureModel);

    const std::vector<std::string>& temperatureModel() const { return temperature_model_; }
    // Short-lived helper threads (notifications, base data fetches) started by
    // this instance that have not finished yet.
    int activeHelpers() const { return helpers_->load(); }
    // Reports kept in memory because the disk was full.
    size_t reportsKeptForRetry() const { return retry_.kept(); }
    // Notification threads alive now, and the most there ever were at once.
    int notificationThreads() const;
    int notificationThreadsPeak() const;

private:
    struct Quantity;
    struct Notifications;

    // The loop's timed work, checked on every pass.
    void housekeeping(int64_t now);

    void evaluate(Record& record);
    // The first report of an instrument: stored and announced, no decisions.
    void storeFirstReport(Record& record, const std::string& productId, StoreTransaction& writes);
    // The acknowledgement state each quantity's status calls for, set in `record`.
    static std::vector<Quantity> acknowledgementStates(Record& record, const Record& stored,
                                                       int pressureStatus, int temperatureStatus,
                                                       int levelStatus);
    // Whether this report ended the last unacknowledged alarm of all instruments.
    static bool lastAlarmEnded(const std::string& productId,
                               const std::vector<Quantity>& quantities);
    void notifyInBackground(uint32_t deviceNumber, int alarm);
    void notifyInBackground(const std::string& productId, int alarm);
    void fetchBaseDataInBackground(const std::string& productId);
    // The acknowledgement-state writes of the quantities, with the states they
    // give in `effective`; `guarded` when one of them may not take effect.
    static std::vector<DBSqlHandle::ConfirmWrite> confirmWrites(
        const std::vector<Quantity>& quantities, Record& effective, bool& guarded);
    // The states stored after a guarded write, into `effective`.
    static void readGuardedStates(const std::string& productId,
                                  const std::vector<Quantity>& quantities, Record& effective);
    // Raised and cleared alarms of an evaluated report into the alarm journal.
    static void journalReport(const std::string& productId, const Record& record,
                              const Record& stored);
    void closePending(const std::string& productId, const std::string& uri, ConfigLogStatus closing,
                      int64_t now);
    void sendI0Result(const std::string& productId, bool accepted);
    void storeReportedValue(const std::string& productId, const Record& record,
                            const std::string& valueText);

    Config* config_;
    RecordQueue* dataQueue_;
    RecordQueue* commandQueue_;
    std::string name_;
    std::vector<std::string> temperature_model_;
    int64_t lastResend_;
    std::atomic<int64_t> resendInterval_{resendIntervalSeconds};
    int64_t lastRefresh_;
    std::atomic<bool> started_{false};
    std::function<void(int64_t)> housekeeping_;
    StoreRetry retry_;  // reports not stored for a full disk
    std::shared_ptr<std::atomic<int>> helpers_ = std::make_shared<std::atomic<int>>(0);
    // Shared with the notification threads, which may outlive the instance.
    std::shared_ptr<Notifications> notifications_;
    struct Fetches;
    std::shared_ptr<Fetches> fetches_;
};

}  // namespace ostrel
