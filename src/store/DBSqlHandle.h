#pragma once
// Row writers for realtime_data, his_data and rowdata_send, and the
// configuration-log operations (pending changes and their downlink bytes).
// Threading: any thread; stateless. Statements and column type maps are the
// ones kept by the thread's connection (see SqliteConnection).

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"
#include "store/ConfigLogStatus.h"

namespace ostrel {

class DBSqlHandle {
public:
    // One acknowledgement state (pressure_confirm, temperature_confirm or
    // percent_confirm). With `onlyOver` the state is set only while the column
    // still holds that value (null included), so an acknowledgement the
    // console wrote meanwhile stays.
    struct ConfirmWrite {
        std::string column;
        int state = 0;
        std::optional<Value> onlyOver;
    };

    // Creates the instrument's realtime_data row from a measurement record. Sets
    // `create_time`, `update_time` (now) and a missing `vessel_type` (0) on the
    // caller's record; keys without a column are logged "{key} not in db_dict"
    // and skipped. True when the row was inserted; failures are logged.
    static bool insertRealtimeData(Record& record);
    // Updates the instrument's row from an evaluated record: null keys leave
    // their column alone (except `quality`, which is set to null), `up_numbers`
    // counts on, `update_time` takes `time`. Needs `quality`, `time`, `product_id`.
    // With `confirms`, the record's acknowledgement states are left out and
    // those writes go into the same statement instead.
    static bool updateRealtimeData(const Record& record,
                                   const std::vector<ConfirmWrite>* confirms = nullptr);
    // Appends one his_data row; every history key but `liquid_height` is required.
    static bool insertHisData(const Record& record);
    // Writes the cloud's instrument information into the row of its `product_id`.
    static bool updateRealtimeBaseConf(const Record& record);
    // Store-and-forward bookkeeping of one relay message: keep a failed new
    // message, delete a resent one that succeeded, leave the rest alone.
    static bool insertSendCloudRes(const QByteArray& content, bool isSendOK,
                                   const std::optional<std::string>& res = std::nullopt,
                                   std::optional<int64_t> dbId = std::nullopt);

    // The downlink bytes of the instrument's next pending change (restart entries
    // first; a restart is closed and handed to the restart announcer when built);
    // no value when nothing is pending. An entry that cannot be encoded is
    // closed as withdrawn ("7", logged) and the next one is taken.
    static std::optional<QByteArray> getDownConfig(const std::string& productId);
    // Tells the cloud that a restart went out: start-up wires the relay sender
    // here, since the store sits below the cloud link. None set: nobody is told.
    using RestartAnnouncer = std::function<void(const QByteArray& frame)>;
    static void setRestartAnnouncer(RestartAnnouncer announcer);
    // Requests changes: each record (`product_id`, `uri`, `col_name`, `val`)
    // withdraws the pending change of the same column and adds a new pending
    // entry. A value that fails checkConfigValue is refused (logged) and leaves
    // that column as it was. True when every change was stored; false for an
    // empty list.
    static bool inserConfigLog(const Records& changes);
    // The pack code of the definition of `uri` in sysinfo_coap; "" when it has
    // none or there is no such row; no value when it cannot be read (logged).
    static std::optional<std::string> packCodeOf(const std::string& uri);
    // True when `val` may be queued for `uri`: DownlinkEncoder::check with the
    // definition's pack code. False, with the reason, otherwise.
    static bool checkConfigValue(const std::string& uri, const std::string& val,
                                 std::string* error = nullptr);
    // Cancels ("7") every pending entry of the instrument with that column; true
    // when the statement ran, also when nothing was pending.
    static bool cancelConfigLog(const std::string& productId, const std::string& colName);

    // Parameter reports. Closes ("3") the pending entries of `uri` when one of
    // them asked for `valueText`: true when one did, false when none did (or
    // the read failed); no value when the closing failed. Failures are logged.
    static std::optional<bool> closeFulfilledChange(const std::string& productId,
                                                    const std::string& uri,
                                                    const std::string& valueText, int64_t now);
    // Closes every pending entry of the instrument's `uri` with `closing`.
    static bool closePendingChanges(const std::string& productId, const std::string& uri,
                                    ConfigLogStatus closing, int64_t now);
    // The cloud's changes: a new pending entry with the cloud's id (a repeated
    // id is left out by the uniqueness rule), and the closing ("server") of the
    // instrument's pending entries that came from the cloud.
    static bool insertCloudChange(int64_t cloudId, const std::string& productId,
                                  const std::string& uri, const std::string& colName,
                                  const std::string& val, int64_t now);
    static bool closeCloudChanges(const std::string& productId, int64_t now);
    // The processing thread's reads and writes. The instrument's stored state
    // that evaluation needs (empty when it has no row or the read failed, logged).
    static Records deviceState(const std::string& productId);
    // Closes ("3") the pending upgrade notices ('velmora_back') for `version`.
    static bool closeFulfilledUpgrades(const std::string& version, int64_t now);
    static bool insertTest2(const Value& content, const Value& time);
    // Up to `limit` stored relay messages (id, content), newest first.
    static Records storedRelayMessages(int64_t limit);
    // The three states of the instrument; none when it has no row or the read failed.
    static std::optional<Record> confirmStates(const std::string& productId);
    // Instruments with an alarm not acknowledged (any state 1); none when the count failed.
    static std::optional<int64_t> unacknowledgedAlarmCount();
    // A reported value that nobody asked for, in device_auto_log.
    static bool insertAutoLog(const std::string& productId, const std::string& uri,
                              const std::string& valueText, int64_t now);
    // Writes a parameter's column of the instrument's realtime_data row; only
    // columns of the parameter table are accepted.
    static bool updateParameterColumn(const std::string& productId, const std::string& column,
                                      const Value& value);
};

}  // namespace ostrel
