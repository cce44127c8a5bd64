#include "store/DBSqlHandle.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/ProductId.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "store/AlarmJournal.h"
#include "store/ConfigLogStatus.h"
#include "store/DBUtil.h"
#include "store/DownlinkEncoder.h"

namespace ostrel {

namespace {

// Column names come from the table's own column type map; quoting keeps a
// name that happens to be a keyword usable.
void appendQuoted(std::string& out, const std::string& name) {
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string quoted(const std::string& name) {
    std::string out;
    appendQuoted(out, name);
    return out;
}

// The binding rule of each column of one table, found with one hash lookup.
struct ColumnRule {
    bool numeric = false;
    const std::string* type = nullptr;  // the declared type, in the map the rules came from
};

class ColumnRules {
public:
    explicit ColumnRules(std::shared_ptr<const ColumnTypes> types) : types_(std::move(types)) {
        rules_.reserve(types_->size());
        for (const auto& [column, type] : *types_)
            rules_.emplace(column, ColumnRule{DBUtil::isNumericType(type), &type});
    }
    const ColumnTypes* types() const { return types_.get(); }
    // Null when the table has no such column.
    const ColumnRule* find(const std::string& column) const {
        auto it = rules_.find(column);
        return it == rules_.end() ? nullptr : &it->second;
    }

private:
    std::shared_ptr<const ColumnTypes> types_;
    std::unordered_map<std::string, ColumnRule> rules_;
};

// The rules of `table`, kept per thread for the type maps in use (a schema
// change brings a new map, and with it new rules); null (logged) when the
// table's columns cannot be read.
std::shared_ptr<const ColumnRules> columnRules(const std::string& table) {
    std::shared_ptr<const ColumnTypes> types = DBUtil::columnTypesShared(table);
    if (!types) return nullptr;
    thread_local std::vector<std::shared_ptr<const ColumnRules>> kept;
    for (const auto& rules : kept)
        if (rules->types() == types.get()) return rules;
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back(std::make_shared<const ColumnRules>(std::move(types)));
    return kept.back();
}

// Binds `value` for `column` (`rule` null: a column the table lacks, bound as
// text); false (logged) when a number column gets a text that is not a number.
bool bindAs(const ColumnRule* rule, const std::string& column, const Value& value, Value* out,
            const char* writer) {
    std::optional<Value> bound = DBUtil::bindValueAs(rule && rule->numeric, value);
    if (!bound) {
        OSTREL_ERROR3(std::string(writer) + ": " + column + " value \"" + value.toText() +
                      "\" is not a number for its " + (rule ? *rule->type : std::string()) +
                      " column; left out");
        return false;
    }
    *out = std::move(*bound);
    return true;
}

std::string placeholders(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

const char* const kHisColumns[] = {
    "product_id",
    "percent",
    "percent_status",
    "quality",
    "quality_status",
    "pressure",
    "pressure_status",
    "temperature",
    "temperature_status",
    "acceleration_xyz",
    "cnt",
    "lng",
    "lat",
    "speed",
    "signal",
    "time",
};

// The stored values of deviceDict, with the three statuses under their old names.
const char* const kDeviceStateSql =
    "SELECT pressure_stand, pressure_stand_full, pressure_stand_middle, pressure_alarm, "
    "pressure_confirm, pressure_status AS oldp_status, vessol_no, temperature, "
    "temperature_alarm, temperature_confirm, temperature_status AS oldt_status, media, "
    "vessel_type, vessel_diameter, nominal_volume, psensor_type, diffpressure_stand, "
    "capacitance_stand, liquid_alarm, percent_confirm, percent_status AS oldl_status, "
    "product_version, user_density FROM realtime_data WHERE product_id = ?";

bool isConfirmColumn(const std::string& column) {
    return column == "pressure_confirm" || column == "temperature_confirm" ||
           column == "percent_confirm";
}

// Appends ", state = ..." for each write to an UPDATE of realtime_data; false
// (logged) for a column that is no acknowledgement state.
bool appendConfirmWrites(const std::vector<DBSqlHandle::ConfirmWrite>& writes, std::string& sql,
                         Params& params) {
    for (const DBSqlHandle::ConfirmWrite& w : writes) {
        if (!isConfirmColumn(w.column)) {
            OSTREL_ERROR3("updateRealtimeData: '" + w.column + "' is no acknowledgement state");
            return false;
        }
        sql += ", ";
        sql += w.column;
        if (w.onlyOver) {
            // IS matches a null state too.
            sql += " = CASE WHEN " + w.column + " IS ? THEN ? ELSE " + w.column + " END";
            params.push_back(*w.onlyOver);
        } else {
            sql += " = ?";
        }
        params.push_back(Value(w.state));
    }
    return true;
}

std::mutex g_announcerLock;
DBSqlHandle::RestartAnnouncer g_announcer;

void announceRestart(const QByteArray& frame) {
    DBSqlHandle::RestartAnnouncer announcer;
    {
        std::lock_guard<std::mutex> guard(g_announcerLock);
        announcer = g_announcer;
    }
    if (announcer) announcer(frame);
}

// Closes a pending entry that the downlink cannot carry as withdrawn.
bool closeWithdrawn(const Record& entry) {
    return DBUtil::insertOrUpdateOne(
        "UPDATE device_config_log SET status = ?, end_time = ? "
        "WHERE id = ? AND status = ? AND end_time IS NULL",
        {statusValue(ConfigLogStatus::Cancelled),
         Value(static_cast<long long>(Clock::instance().nowSeconds())), entry.get("id"),
         statusValue(ConfigLogStatus::Pending)});
}

// An entry whose uri cannot fill the uri field: the "coninfo" entry with the
// whole entry, then its withdrawal. False (logged) when the write failed.
bool withdrawMisfit(const std::string& productId, const Record& entry) {
    std::string text = "getDownConfig(" + productId + ") coninfo:{";
    bool first = true;
    for (const auto& [k, v] : entry) {
        if (!first) text += ", ";
        first = false;
        text += k;
        text += ": ";
        text += v.isNull() ? std::string("null") : v.toText();
    }
    ErrorLog::infoLog(text + "}");
    ErrorLog::infoLog("getDownConfig(" + productId + ") entry " + entry.get("id").toText() +
                      " withdrawn: its uri does not fit the uri field");
    return closeWithdrawn(entry);
}

// An entry whose value the encoder cannot pack: logged with the reason and withdrawn.
bool withdrawUnpacked(const std::string& productId, const Record& entry, const std::string& why) {
    OSTREL_ERROR3("getDownConfig(" + productId + ") entry " + entry.get("id").toText() + " uri " +
                  entry.get("uri").toText() + ": " + why + "; withdrawn");
    return closeWithdrawn(entry);
}

// A requested change that the downlink could not carry.
void logRefused(const std::string& colName, const std::string& productId, const std::string& why) {
    OSTREL_ERROR3("inserConfigLog: " + colName + " of " + productId + " refused: " + why);
}

}  // namespace

void DBSqlHandle::setRestartAnnouncer(RestartAnnouncer announcer) {
    std::lock_guard<std::mutex> guard(g_announcerLock);
    g_announcer = std::move(announcer);
}

bool DBSqlHandle::insertRealtimeData(Record& record) {
    try {
        const std::shared_ptr<const ColumnRules> rules = columnRules("realtime_data");
        if (!rules) return false;
        const int64_t now = Clock::instance().nowSeconds();
        record.set("create_time", Value(static_cast<long long>(now)));
        record.set("update_time", Value(static_cast<long long>(now)));
        if (record.get("vessel_type").isNull()) record.set("vessel_type", Value(0));

        std::string columns;
        Params params;
        for (const auto& [key, value] : record) {
            const ColumnRule* rule = rules->find(key);
            if (!rule) {
                ErrorLog::infoLog(key + " not in db_dict");
                continue;
            }
            Value bound;
            if (!bindAs(rule, key, value, &bound, "insertRealtimeData")) continue;
            columns += (columns.empty() ? "" : ", ") + quoted(key);
            params.push_back(std::move(bound));
        }
        return DBUtil::insertOrUpdateOne("INSERT INTO realtime_data (" + columns + ") VALUES (" +
                                             placeholders(params.size()) + ")",
                                         params);
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::updateRealtimeData(const Record& record,
                                     const std::vector<ConfirmWrite>* confirms) {
    try {
        for (const char* key : {"quality", "time", "product_id"}) {
            if (!record.contains(key) ||
                (std::string(key) != "quality" && record.get(key).isNull())) {
                OSTREL_ERROR3(std::string("updateRealtimeData: record has no ") + key);
                return false;
            }
        }
        const std::shared_ptr<const ColumnRules> rules = columnRules("realtime_data");
        if (!rules) return false;

        // Built in place: this runs with every report.
        std::string sql;
        sql.reserve(1024);
        sql += "UPDATE realtime_data SET ";
        Params params;
        params.reserve(record.size() + 8);
        bool first = true;
        auto column = [&](const std::string& name) {
            if (!first) sql += ", ";
            first = false;
            appendQuoted(sql, name);
            sql += " = ?";
        };
        for (const auto& [key, value] : record) {
            // The key, the counter and the update time follow their own rules below.
            if (key == "product_id" || key == "up_numbers" || key == "update_time") continue;
            if (confirms && isConfirmColumn(key)) continue;
            if (value.isNull() && key != "quality") continue;
            const ColumnRule* rule = rules->find(key);
            if (!rule) continue;
            Value bound;
            if (!bindAs(rule, key, value, &bound, "updateRealtimeData")) continue;
            column(key);
            params.push_back(std::move(bound));
        }
        Value time;
        if (!bindAs(rules->find("update_time"), "update_time", record.get("time"), &time,
                    "updateRealtimeData"))
            return false;
        column("update_time");
        params.push_back(std::move(time));
        sql += ", up_numbers = COALESCE(up_numbers, 1) + 1";
        if (confirms && !appendConfirmWrites(*confirms, sql, params)) return false;
        sql += " WHERE product_id = ?";
        params.push_back(Value(record.get("product_id").toText()));
        return DBUtil::insertOrUpdateOne(sql, params);
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::insertHisData(const Record& record) {
    try {
        for (const char* key : kHisColumns) {
            if (!record.contains(key)) {
                OSTREL_ERROR3(std::string("insertHisData: record has no ") + key);
                return false;
            }
        }
        const std::shared_ptr<const ColumnRules> rules = columnRules("his_data");
        if (!rules) return false;

        // Every column always, so that the statement is one kept statement: a
        // value that cannot be bound goes in as null, which is what leaving
        // the column out gave (his_data has no defaults).
        // Never destroyed: a worker may still store a report while the process ends.
        static const std::string& sql = *new std::string([] {
            std::string columns;
            for (const char* key : kHisColumns) {
                appendQuoted(columns, key);
                columns += ", ";
            }
            return "INSERT INTO his_data (" + columns + "\"create_time\", \"liquid_height\") " +
                   "VALUES (" + placeholders(std::size(kHisColumns) + 2) + ")";
        }());
        Params params;
        params.reserve(std::size(kHisColumns) + 2);
        auto add = [&](const std::string& column, const Value& v) {
            Value bound;
            if (!bindAs(rules->find(column), column, v, &bound, "insertHisData")) bound = Value();
            params.push_back(std::move(bound));
        };
        for (const char* key : kHisColumns) add(key, record.get(key));
        add("create_time", Value(static_cast<long long>(Clock::instance().nowSeconds())));
        add("liquid_height", record.get("liquid_height"));
        return DBUtil::insertOrUpdateOne(sql, params);
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::updateRealtimeBaseConf(const Record& record) {
    try {
        if (record.get("product_id").isNull()) {
            OSTREL_ERROR3("updateRealtimeBaseConf: record has no product_id");
            return false;
        }
        const std::shared_ptr<const ColumnRules> rules = columnRules("realtime_data");
        if (!rules) return false;

        std::string sets;
        Params params;
        for (const auto& [key, value] : record) {
            // Setting the key to itself changes nothing.
            if (key == "product_id" || value.isNull()) continue;
            const ColumnRule* rule = rules->find(key);
            if (!rule) continue;
            Value bound;
            if (!bindAs(rule, key, value, &bound, "updateRealtimeBaseConf")) continue;
            sets += (sets.empty() ? "" : ", ") + quoted(key) + " = ?";
            params.push_back(std::move(bound));
        }
        if (sets.empty()) return true;
        params.push_back(Value(record.get("product_id").toText()));
        return DBUtil::insertOrUpdateOne(
            "UPDATE realtime_data SET " + sets + " WHERE product_id = ?", params);
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::insertSendCloudRes(const QByteArray& content, bool isSendOK,
                                     const std::optional<std::string>& res,
                                     std::optional<int64_t> dbId) {
    try {
        const std::string hex = toHex(content.constData(), static_cast<size_t>(content.size()));
        const std::string reply = res.value_or(std::string());
        if (isSendOK) {
            if (!dbId) return true;
            ErrorLog::infoLog("send to web from db is True ");
            return DBUtil::insertOrUpdateOne("DELETE FROM rowdata_send WHERE id = ?",
                                             {Value(static_cast<long long>(*dbId))});
        }
        if (dbId) {
            ErrorLog::infoLog("send fail n times from db N ");
            return true;
        }
        const auto now = static_cast<long long>(Clock::instance().nowSeconds());
        return DBUtil::insertOrUpdateOne(
            "INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
            "VALUES (?, 'N', ?, ?, ?)",
            {Value(hex), Value(now), Value(now), Value(reply)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

std::optional<QByteArray> DBSqlHandle::getDownConfig(const std::string& productId) {
    try {
        // Oldest first; the pack code comes with the entry so one read suffices.
        Records pending = DBUtil::executeQuery(
            "SELECT l.id AS id, l.uri AS uri, l.val AS val, l.col_name AS col_name, "
            "s.pack_code AS pack_code FROM device_config_log AS l "
            "LEFT JOIN sysinfo_coap AS s ON s.uri = l.uri "
            "WHERE l.product_id = ? AND l.status = ? AND l.end_time IS NULL ORDER BY l.id",
            {Value(productId), statusValue(ConfigLogStatus::Pending)});
        if (pending.empty()) return std::nullopt;

        // Restart entries first, then the rest, each oldest first. An entry that
        // cannot be packed is withdrawn, so that it holds back no younger change.
        std::vector<const Record*> order;
        for (const Record& r : pending)
            if (r.get("col_name").toText() == "restart") order.push_back(&r);
        for (const Record& r : pending)
            if (r.get("col_name").toText() != "restart") order.push_back(&r);

        const Record* chosen = nullptr;
        std::optional<QByteArray> bytes;
        for (const Record* entry : order) {
            const std::string uri = entry->get("uri").toText();
            const std::string val = trimText(entry->get("val").toText());
            if (!DownlinkEncoder::validUri(uri)) {
                if (!withdrawMisfit(productId, *entry)) return std::nullopt;
                continue;
            }
            std::string error;
            bytes = DownlinkEncoder::encode(uri, entry->get("pack_code").toText(), val, &error);
            if (bytes) {
                chosen = entry;
                break;
            }
            if (!withdrawUnpacked(productId, *entry, error)) return std::nullopt;
        }
        if (!chosen) return std::nullopt;
        const std::string uri = chosen->get("uri").toText();

        if (uri == "01") {
            // The restart goes out once: close it before the bytes leave, and
            // send nothing when it cannot be closed (it would restart the
            // instrument at every report).
            std::optional<uint32_t> device = deviceNumberOf(productId);
            if (!device) {
                OSTREL_ERROR3("getDownConfig: product id \"" + productId +
                              "\" has no device number");
                return std::nullopt;
            }
            const auto now = static_cast<long long>(Clock::instance().nowSeconds());
            if (!DBUtil::insertOrUpdateOne(
                    "UPDATE device_config_log SET status = ?, end_time = ? "
                    "WHERE product_id = ? AND col_name = 'restart' AND status IN (?, ?) "
                    "AND end_time IS NULL",
                    {statusValue(ConfigLogStatus::Done), Value(now), Value(productId),
                     statusValue(ConfigLogStatus::Pending),
                     statusValue(ConfigLogStatus::PendingLegacy)}))
                return std::nullopt;
            announceRestart(DownlinkEncoder::restartDeliveredFrame(*device));
        }
        // For the configuration log; a failure is logged and the bytes still go out.
        AlarmJournal::noteConfigSent(chosen->get("id").asInt(), Clock::instance().nowSeconds());
        return bytes;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

bool DBSqlHandle::inserConfigLog(const Records& changes) {
    try {
        // Every insert must succeed for the request to count as queued; a failed
        // one does not stop the others, and the pages show what is pending.
        bool result = !changes.empty();
        for (const Record& change : changes) {
            for (const char* key : {"product_id", "uri", "col_name", "val"}) {
                if (change.get(key).isNull()) {
                    OSTREL_ERROR3(std::string("inserConfigLog: change record has no ") + key);
                    return false;
                }
            }
            const std::string productId = change.get("product_id").toText();
            const std::string colName = change.get("col_name").toText();
            const std::string uri = change.get("uri").toText();
            const std::optional<std::string> packCode = packCodeOf(uri);
            if (!packCode) return false;
            std::string why;
            if (!DownlinkEncoder::check(uri, *packCode, change.get("val").toText(), &why)) {
                // A value the downlink cannot carry is never stored; the
                // pending one of that column stays.
                logRefused(colName, productId, why);
                result = false;
                continue;
            }
            // Two pending values for one column would leave the older one in
            // force: stop when the withdrawal fails.
            if (!cancelConfigLog(productId, colName)) return false;
            const bool inserted = DBUtil::insertOrUpdateOne(
                "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                "create_time, creator_id) VALUES (0, ?, ?, ?, ?, ?, ?, 0)",
                {Value(productId), Value(uri), Value(colName), Value(change.get("val").toText()),
                 statusValue(ConfigLogStatus::Pending),
                 Value(static_cast<long long>(Clock::instance().nowSeconds()))});
            result = result && inserted;
        }
        return result;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

std::optional<std::string> DBSqlHandle::packCodeOf(const std::string& uri) {
    try {
        // One row whether or not the uri has a definition; none only on failure.
        const Records rows = DBUtil::executeQuery(
            "SELECT (SELECT pack_code FROM sysinfo_coap WHERE uri = ?) AS pack_code", {Value(uri)});
        if (rows.empty()) return std::nullopt;
        return rows.front().get("pack_code").toText();
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

bool DBSqlHandle::checkConfigValue(const std::string& uri, const std::string& val,
                                   std::string* error) {
    const std::optional<std::string> packCode = packCodeOf(uri);
    if (!packCode) {
        if (error) *error = "the definition of " + uri + " is not readable";
        return false;
    }
    return DownlinkEncoder::check(uri, *packCode, val, error);
}

bool DBSqlHandle::cancelConfigLog(const std::string& productId, const std::string& colName) {
    try {
        return DBUtil::insertOrUpdateOne(
            "UPDATE device_config_log SET status = ?, end_time = ? "
            "WHERE product_id = ? AND col_name = ? AND status = ? AND end_time IS NULL",
            {statusValue(ConfigLogStatus::Cancelled),
             Value(static_cast<long long>(Clock::instance().nowSeconds())), Value(productId),
             Value(colName), statusValue(ConfigLogStatus::Pending)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

std::optional<bool> DBSqlHandle::closeFulfilledChange(const std::string& productId,
                                                      const std::string& uri,
                                                      const std::string& valueText, int64_t now) {
    try {
        // A failed read is logged by executeQuery and counts as no match.
        Records match = DBUtil::executeQuery(
            "SELECT id FROM device_config_log WHERE product_id = ? AND uri = ? AND status = ? "
            "AND end_time IS NULL AND val = ? ORDER BY id LIMIT 1",
            {Value(productId), Value(uri), statusValue(ConfigLogStatus::Pending),
             Value(valueText)});
        if (match.empty()) return false;
        if (!closePendingChanges(productId, uri, ConfigLogStatus::Done, now)) return std::nullopt;
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

bool DBSqlHandle::closePendingChanges(const std::string& productId, const std::string& uri,
                                      ConfigLogStatus closing, int64_t now) {
    try {
        return DBUtil::insertOrUpdateOne(
            "UPDATE device_config_log SET status = ?, end_time = ? WHERE product_id = ? AND "
            "uri = ? AND status = ? AND end_time IS NULL",
            {statusValue(closing), Value(static_cast<long long>(now)), Value(productId), Value(uri),
             statusValue(ConfigLogStatus::Pending)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::insertCloudChange(int64_t cloudId, const std::string& productId,
                                    const std::string& uri, const std::string& colName,
                                    const std::string& val, int64_t now) {
    try {
        return DBUtil::insertOrUpdateOne(
            "INSERT OR IGNORE INTO device_config_log "
            "(cloud_id, product_id, uri, col_name, val, status, create_time, creator_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
            {Value(static_cast<long long>(cloudId)), Value(productId), Value(uri), Value(colName),
             Value(val), statusValue(ConfigLogStatus::Pending),
             Value(static_cast<long long>(now))});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::closeCloudChanges(const std::string& productId, int64_t now) {
    try {
        return DBUtil::insertOrUpdateOne(
            "UPDATE device_config_log SET status = ?, end_time = ? WHERE product_id = ? AND "
            "status IN (?, ?) AND end_time IS NULL AND cloud_id > 0",
            {statusValue(ConfigLogStatus::ClosedByCloud), Value(static_cast<long long>(now)),
             Value(productId), statusValue(ConfigLogStatus::Pending),
             statusValue(ConfigLogStatus::PendingLegacy)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

Records DBSqlHandle::deviceState(const std::string& productId) {
    return DBUtil::executeQuery(kDeviceStateSql, {Value(productId)});
}

bool DBSqlHandle::closeFulfilledUpgrades(const std::string& version, int64_t now) {
    return DBUtil::insertOrUpdateOne(
        "UPDATE device_config_log SET status = ?, end_time = ? WHERE col_name = 'velmora_back' "
        "AND status = ? AND end_time IS NULL AND val = ?",
        {statusValue(ConfigLogStatus::Done), Value(static_cast<long long>(now)),
         statusValue(ConfigLogStatus::Pending), Value(version)});
}

bool DBSqlHandle::insertTest2(const Value& content, const Value& time) {
    return DBUtil::insertOrUpdateOne("INSERT INTO test2_data (content, time) VALUES (?, ?)",
                                     {content, time});
}

Records DBSqlHandle::storedRelayMessages(int64_t limit) {
    return DBUtil::executeQuery("SELECT id, content FROM rowdata_send ORDER BY id DESC LIMIT ?",
                                {Value(static_cast<long long>(limit))});
}

std::optional<Record> DBSqlHandle::confirmStates(const std::string& productId) {
    Records rows = DBUtil::executeQuery(
        "SELECT pressure_confirm, temperature_confirm, percent_confirm FROM realtime_data "
        "WHERE product_id = ?",
        {Value(productId)});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<int64_t> DBSqlHandle::unacknowledgedAlarmCount() {
    Records count = DBUtil::executeQuery(
        "SELECT COUNT(*) AS n FROM realtime_data WHERE pressure_confirm = 1 OR "
        "temperature_confirm = 1 OR percent_confirm = 1");
    if (count.empty() || !count.front().get("n").isInt()) return std::nullopt;
    return count.front().get("n").asInt();
}

bool DBSqlHandle::insertAutoLog(const std::string& productId, const std::string& uri,
                                const std::string& valueText, int64_t now) {
    try {
        return DBUtil::insertOrUpdateOne(
            "INSERT INTO device_auto_log (product_id, uri, val, create_time) VALUES (?, ?, ?, ?)",
            {Value(productId), Value(uri), Value(valueText), Value(static_cast<long long>(now))});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool DBSqlHandle::updateParameterColumn(const std::string& productId, const std::string& column,
                                        const Value& value) {
    try {
        // Only names of the parameter table go into the statement text.
        if (!settings::paramByColumn(column)) {
            OSTREL_ERROR3("updateParameterColumn: '" + column + "' is not in the parameter table");
            return false;
        }
        return DBUtil::insertOrUpdateOne(
            "UPDATE realtime_data SET " + quoted(column) + " = ? WHERE product_id = ?",
            {value, Value(productId)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

}  // namespace ostrel
