#pragma once
// The console's reads of the store and its one write (alarm acknowledgement).
// Threading: GUI thread (any thread works; calls share nothing).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"
#include "store/DBUtil.h"

namespace ostrel {

class SqliteConnection;

// Result of device_history_list.
struct DeviceHistoryResult {
    Record device_data;  // device_name, product_id, signal
    int64_t start_time = 0;
    int64_t end_time = 0;
    Records device_list;  // the requested page, newest first
    int64_t device_page = 0;
};

// Result of device_alarm_list.
struct DeviceAlarmResult {
    std::string select_val;
    int64_t start_time = 0;
    int64_t end_time = 0;
    Records list;
    int64_t alarm_page = 0;
};

// Result of alarmSetForPage.
struct AlarmSetResult {
    std::string select_val;
    Records list;
    int64_t alarm_page = 0;
};

class SQLConn {
public:
    // Page sizes of the paged lists.
    static constexpr int64_t historyPageSize = 15;
    static constexpr int64_t alarmPageSize = 15;
    static constexpr int64_t alarmSetPageSize = 4;

    // One read statement; no value on failure (logged with three entries).
    static std::optional<Records> executeQuery(const std::string& sql, const Params& params = {});
    // While one lives, this thread's executeQuery and streamQuery reads share
    // one connection and one read snapshot, so a count and the rows read after
    // it agree although the workers write meanwhile. Without a connection the
    // reads run each on its own, as before.
    class ReadSnapshot {
    public:
        ReadSnapshot();
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        std::shared_ptr<SqliteConnection> conn_;
    };
    // One write statement, committed; false on failure.
    static bool insertOrUpdateOne(const std::string& sql, const Params& params = {});

    // Sets the kept ones of "pressure", "temperature", "percent" to 2 in their
    // *_confirm column of the instrument's row; other names are ignored.
    static void update_alarm_status(const std::string& productId,
                                    const std::vector<std::string>& alarmFields);

    static std::optional<Records> monitor_device_list();
    // Zero or one row; an unknown product id gives an empty list.
    static std::optional<Records> alarm_status(const std::string& productId);
    // Page: a whole number (pages count from 1, below 1 reads as 1) or "all".
    // Window texts "%Y-%m-%d %H:%M:%S" in local time; when either is empty the
    // last 30 days are used. No value for an empty product id or on failure.
    static std::optional<DeviceHistoryResult> device_history_list(const Value& page,
                                                                  const std::string& productId,
                                                                  const std::string& startText = "",
                                                                  const std::string& endText = "");
    // Page "all" of device_history_list and device_alarm_list, streamed: the
    // row count goes to `onCount`, then every row to `onRow` as it is read (the
    // result's list stays empty); `onRow` returning false ends the read early.
    // Both run on the calling thread, which may be any thread.
    using RowSink = std::function<bool(const Record& row)>;
    using CountSink = std::function<void(int64_t rows)>;
    // The history form hands the instrument's row (device_data) to `onDevice` first.
    using DeviceSink = std::function<void(const Record& device)>;
    static std::optional<DeviceHistoryResult> device_history_rows(
        const std::string& productId, const std::string& startText, const std::string& endText,
        const DeviceSink& onDevice, const CountSink& onCount, const RowSink& onRow);
    static std::optional<DeviceAlarmResult> device_alarm_rows(const std::string& searchText,
                                                              const std::string& startText,
                                                              const std::string& endText,
                                                              const CountSink& onCount,
                                                              const RowSink& onRow);
    // One read statement whose rows go to `onRow` as they are stepped, one
    // record reused for every row; `onRow` returning false ends it early (not
    // a failure). False on failure (logged).
    static bool streamQuery(const std::string& sql, const Params& params, const RowSink& onRow);
    static std::optional<Records> device_info_list();
    static std::optional<DeviceAlarmResult> device_alarm_list(const Value& page = Value(1),
                                                              const std::string& searchText = "",
                                                              const std::string& startText = "",
                                                              const std::string& endText = "");
    static std::optional<AlarmSetResult> alarmSetForPage(const Value& page = Value(1),
                                                         const std::string& searchText = "");
    static std::optional<Records> alarmSetWaitFor();
    static std::optional<Records> basc_select_button();
    // No value when the instrument has no row.
    static std::optional<Record> basc_select(const std::string& productId);
    static std::optional<Records> waitForConfig(const std::string& productId);

    // The configuration page's parameter catalogue (info, content, col_name,
    // col_type, default_val, uri of the shown rows, by sort), run through
    // executeQuery with paramCatalogueSql.
    static const char* const paramCatalogueSql;
    static std::optional<Records> param_catalogue();
    // Relay messages waiting in rowdata_send; none when the count failed.
    static std::optional<int64_t> waiting_relay_count();
    // The instrument's limit pairs (pressure_alarm, liquid_alarm,
    // temperature_alarm); none when it has no row or the read failed.
    static std::optional<Record> alarm_limits(const std::string& productId);

private:
    struct Stream {
        const DeviceSink* onDevice;
        const CountSink& onCount;
        const RowSink& onRow;
    };
    static std::optional<DeviceHistoryResult> historyList(const Value& page,
                                                          const std::string& productId,
                                                          const std::string& startText,
                                                          const std::string& endText,
                                                          const Stream* stream);
    static std::optional<DeviceAlarmResult> alarmList(const Value& page,
                                                      const std::string& searchText,
                                                      const std::string& startText,
                                                      const std::string& endText,
                                                      const Stream* stream);
};

}  // namespace ostrel
