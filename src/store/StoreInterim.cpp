#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "store/SQLConn.h"

#include "core/AppContext.h"

namespace ostrel {

Records DBUtil::executeQuery(const std::string&, const Params&) { return {}; }
bool DBUtil::insertOrUpdateOne(const std::string&, const Params&) { return false; }
std::optional<ColumnTypes> DBUtil::columnTypes(const std::string&) { return std::nullopt; }
bool DBUtil::isNumericType(const std::string& t) {
    return t == "int2" || t == "int4" || t == "int8" || t == "real" || t == "float";
}
std::optional<Value> DBUtil::bindValue(const std::string&, const Value& v) { return v; }
std::string DBUtil::databasePath() { return AppContext::instance().dbPath(); }
void DBUtil::setDatabasePath(std::optional<std::string>) {}

bool DBSqlHandle::insertRealtimeData(Record&) { return false; }
bool DBSqlHandle::updateRealtimeData(const Record&) { return false; }
bool DBSqlHandle::insertHisData(const Record&) { return false; }
bool DBSqlHandle::updateRealtimeBaseConf(const Record&) { return false; }
bool DBSqlHandle::insertSendCloudRes(const QByteArray&, bool, const std::optional<std::string>&,
                                     std::optional<int64_t>) {
    return false;
}
std::optional<QByteArray> DBSqlHandle::getDownConfig(const std::string&) { return std::nullopt; }
bool DBSqlHandle::inserConfigLog(const Records&) { return false; }
bool DBSqlHandle::cancelConfigLog(const std::string&, const std::string&) { return false; }

std::optional<Records> SQLConn::executeQuery(const std::string&, const Params&) { return std::nullopt; }
bool SQLConn::insertOrUpdateOne(const std::string&, const Params&) { return false; }
void SQLConn::update_alarm_status(const std::string&, const std::vector<std::string>&) {}
std::optional<Records> SQLConn::monitor_device_list() { return std::nullopt; }
std::optional<Records> SQLConn::alarm_status(const std::string&) { return std::nullopt; }
std::optional<DeviceHistoryResult> SQLConn::device_history_list(const Value&, const std::string&,
                                                                const std::string&, const std::string&) {
    return std::nullopt;
}
std::optional<Records> SQLConn::device_info_list() { return std::nullopt; }
std::optional<DeviceAlarmResult> SQLConn::device_alarm_list(const Value&, const std::string&,
                                                            const std::string&, const std::string&) {
    return std::nullopt;
}
std::optional<AlarmSetResult> SQLConn::alarmSetForPage(const Value&, const std::string&) {
    return std::nullopt;
}
std::optional<Records> SQLConn::alarmSetWaitFor() { return std::nullopt; }
std::optional<Records> SQLConn::basc_select_button() { return std::nullopt; }
std::optional<Record> SQLConn::basc_select(const std::string&) { return std::nullopt; }
std::optional<Records> SQLConn::waitForConfig(const std::string&) { return std::nullopt; }
const char* const SQLConn::paramCatalogueSql =
    "SELECT info, content, col_name, col_type, default_val, uri FROM sysinfo_coap "
    "WHERE param_type IN ('配置', '固定') AND col_name IS NOT NULL AND is_show = 1 ORDER BY sort ASC";
std::optional<Records> SQLConn::param_catalogue() { return std::nullopt; }

}  // namespace ostrel
