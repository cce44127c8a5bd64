#pragma once
// The alarm journal (table alarm_event): one entry per alarm with the times it
// was raised, acknowledged ("忽略"), closed ("关闭") and cleared, written by the
// evaluation, the alarm pop-up and the offline and gateway supervision; and
// the console's reads of the journal and of the configuration log.
// Threading: any thread; stateless, each call uses this thread's connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace ostrel {

// One quantity of an evaluated report.
struct JournalReading {
    std::string quantity;  // AlarmJournal::kLevel, kPressure or kTemperature
    int status = 0;
    bool normal = true;  // the status is in the quantity's normal set
    Value value;         // the reported value
    Value limit;         // the limit pair in force (text) or no value
};

// Filters of the journal page. The window holds every alarm that was active in
// it: raised at or before its end and not cleared before its start.
struct JournalFilter {
    std::string startText;  // "%Y-%m-%d %H:%M:%S"; either empty: the last 30 days
    std::string endText;
    std::string productId;  // empty: every tank and the gateway
    std::string quantity;   // empty: every kind
    bool openOnly = false;  // only alarms not cleared yet
};

// Filters of the configuration log page: changes queued at or before the end
// and not closed before the start, of one tank or all.
struct ConfigLogFilter {
    std::string startText;
    std::string endText;
    std::string productId;
};

struct JournalPage {
    int64_t start_time = 0;
    int64_t end_time = 0;
    Records list;            // the requested page, newest first
    int64_t total = 0;       // matching rows
    int64_t page_count = 0;  // total / pageSize rounded up
};

class AlarmJournal {
public:
    static constexpr int64_t pageSize = 15;

    // Kinds of alarm (the quantity column).
    static constexpr const char* kLevel = "level";
    static constexpr const char* kPressure = "pressure";
    static constexpr const char* kTemperature = "temperature";
    static constexpr const char* kOffline = "offline";
    static constexpr const char* kGateway = "gateway";

    // The evaluation of one report of a known instrument, at the report's time:
    // an abnormal status with no open alarm of that code raises one (closing
    // an open alarm of another code), a normal status clears the open alarm.
    // One transaction, or a savepoint inside the caller's; a failure is logged
    // and undoes only the journal's writes.
    static bool recordReport(const std::string& productId, int64_t time,
                             const std::vector<JournalReading>& readings);

    // The pop-up's buttons for the quantities it named ("pressure", "percent",
    // "temperature"): the latest alarm of each quantity gets its acknowledgement
    // or close time unless it has one. Other names are ignored.
    static bool acknowledge(const std::string& productId, const std::vector<std::string>& fields,
                            int64_t time);
    static bool close(const std::string& productId, const std::vector<std::string>& fields,
                      int64_t time);

    // Offline supervision: offline raises an alarm (value: seconds since the
    // last report; limit: three reporting intervals) unless one is open; back
    // online clears it. The gateway link: lost raises, back clears.
    static bool setOffline(const std::string& productId, bool offline, int64_t time);
    static bool setGatewayLost(bool lost, int64_t time);

    // Console reads (page: a whole number from 1 or "all"). Rows of the journal:
    // id, product_id, device_name, quantity, status, value, alarm_limit,
    // raised_time, ack_time, close_time, cleared_time.
    static std::optional<JournalPage> journal_list(const Value& page, const JournalFilter& filter);
    // Rows of the configuration log: id, product_id, device_name, col_name,
    // param (the configuration page's label), old_val, val, status, creator_id,
    // create_time, sent_time, end_time. Upgrade notices are not listed.
    static std::optional<JournalPage> config_log_list(const Value& page,
                                                      const ConfigLogFilter& filter);
    // Page "all" of journal_list and config_log_list, streamed for the
    // exports: the row count goes to `onCount`, then every row, in the list's
    // order and with its columns, to `onRow` as it is read (the result's list
    // stays empty); `onRow` returning false ends the read early. The count and
    // the rows come from one read snapshot. Both run on the calling thread,
    // which may be any thread.
    using RowSink = std::function<bool(const Record& row)>;
    using CountSink = std::function<void(int64_t rows)>;
    static std::optional<JournalPage> journal_rows(const JournalFilter& filter,
                                                   const CountSink& onCount, const RowSink& onRow);
    static std::optional<JournalPage> config_log_rows(const ConfigLogFilter& filter,
                                                      const CountSink& onCount,
                                                      const RowSink& onRow);
    // product_id and device_name of every tank, by product id.
    static std::optional<Records> tanks();

    // The link's downlink: the entry was handed to the instrument at `time`
    // (kept from its first reply on).
    static bool noteConfigSent(int64_t entryId, int64_t time);
};

}  // namespace ostrel
