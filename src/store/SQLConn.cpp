#include "store/SQLConn.h"

#include <algorithm>
#include <memory>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/ConnectionCache.h"
#include "store/PageWindow.h"
#include "store/SqliteConnection.h"

namespace ostrel {

namespace {

// Same text in the count and the row statements; the partial index on alarm
// rows is only used when the query carries this term word for word.
const char* const kAlarmTerm =
    "(h.percent_status NOT IN (0, 4) OR h.pressure_status NOT IN (0, 4))";

// The instruments whose name or product id contains the search text. The
// product id is realtime_data's key, so this set gives the same rows as a
// join on it, and lets the count and the pages use the per-instrument alarm
// index instead of joining every alarm row of the window.
const char* const kSearchTerm =
    " AND h.product_id IN (SELECT product_id FROM realtime_data "
    "WHERE device_name LIKE ? OR product_id LIKE ?)";

const char* const kAlarmColumns =
    "SELECT h.percent AS percent, h.percent_status AS percent_status, "
    "h.liquid_height AS liquid_height, h.quality AS quality, "
    "h.quality_status AS quality_status, h.pressure AS pressure, "
    "h.pressure_status AS pressure_status, h.temperature AS temperature, "
    "h.temperature_status AS temperature_status, h.product_id AS product_id, "
    "r.device_name AS device_name, "
    "strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') AS send_time";

const char* const kHistoryColumns =
    "SELECT h.product_id AS product_id, h.percent AS percent, h.percent_status AS percent_status, "
    "h.quality AS quality, h.quality_status AS quality_status, h.pressure AS pressure, "
    "h.pressure_status AS pressure_status, h.temperature AS temperature, "
    "h.temperature_status AS temperature_status, "
    "strftime('%Y-%m-%d %H:%M:%S', h.time, 'unixepoch', 'localtime') AS send_time, "
    "h.liquid_height AS liquid_height";

std::string likePattern(const std::string& text) { return "%" + text + "%"; }

// Every alarm row of the window, newest first, along the alarm index in its
// order: the search term stays off the per-instrument index (unary +), which
// would sort the whole window before the first row.
std::string alarmRowsAllSql(const std::string& searchText) {
    std::string sql =
        std::string(kAlarmColumns) +
        " FROM his_data AS h LEFT JOIN realtime_data AS r ON r.product_id = h.product_id"
        " WHERE " +
        kAlarmTerm + " AND h.time BETWEEN ? AND ?";
    if (!searchText.empty())
        sql +=
            " AND +h.product_id IN (SELECT product_id FROM realtime_data "
            "WHERE device_name LIKE ? OR product_id LIKE ?)";
    return sql + " ORDER BY h.time DESC, h.rowid DESC";
}

// The rowids of one page of rows ordered newest first by (time, rowid), read
// from the end nearer to the page: OFFSET walks every row it skips, so the last
// page of a year would cost a walk over the whole window. `from` is the FROM and
// WHERE text over his_data AS h. No text when the page lies past the last row.
std::optional<std::string> pageRowids(const std::string& from, const PageWindow::Page& page,
                                      int64_t pageSize, int64_t count, Params& params) {
    const int64_t offset = page.offset(pageSize);
    if (offset >= count) return std::nullopt;
    const int64_t rows = std::min(pageSize, count - offset);
    const int64_t fromEnd = count - offset - rows;
    const bool reverse = fromEnd < offset;
    params.push_back(Value(static_cast<long long>(rows)));
    params.push_back(Value(static_cast<long long>(reverse ? fromEnd : offset)));
    const char* order =
        reverse ? " ORDER BY h.time ASC, h.rowid ASC" : " ORDER BY h.time DESC, h.rowid DESC";
    return "SELECT h.rowid AS id" + from + order + " LIMIT ? OFFSET ?";
}

// "LIMIT ? OFFSET ?" with its values, or nothing for "all".
std::string limitClause(const PageWindow::Page& page, int64_t pageSize, Params& params) {
    if (page.all) return std::string();
    params.push_back(Value(static_cast<long long>(pageSize)));
    params.push_back(Value(static_cast<long long>(page.offset(pageSize))));
    return " LIMIT ? OFFSET ?";
}

// The connection of this thread's SQLConn::ReadSnapshot, while one lives.
thread_local std::shared_ptr<SqliteConnection> t_snapshot;

std::optional<int64_t> countOf(const std::optional<Records>& rows) {
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front().get("count").asInt();
}

}  // namespace

SQLConn::ReadSnapshot::ReadSnapshot() {
    std::string error;
    auto conn =
        ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Console, &error);
    if (conn && conn->begin(&error, false)) {
        conn_ = std::move(conn);
        t_snapshot = conn_;
    }
}

SQLConn::ReadSnapshot::~ReadSnapshot() {
    if (!conn_) return;
    t_snapshot.reset();
    std::string error;
    conn_->commit(&error);
}

const char* const SQLConn::paramCatalogueSql =
    "SELECT info, content, col_name, col_type, default_val, uri FROM sysinfo_coap "
    "WHERE param_type IN ('配置', '固定') AND col_name IS NOT NULL AND is_show = 1 "
    "ORDER BY sort ASC";

std::optional<Records> SQLConn::executeQuery(const std::string& sql, const Params& params) {
    return DBUtil::runLogged(
        [](std::string* error) {
            // Inside a page's read snapshot, its connection.
            if (std::shared_ptr<SqliteConnection> snapshot = t_snapshot) return snapshot;
            return ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Console,
                                            error);
        },
        sql, params);
}

bool SQLConn::insertOrUpdateOne(const std::string& sql, const Params& params) {
    return DBUtil::runLogged(
               [](std::string* error) {
                   return ConnectionCache::acquire(DBUtil::databasePath(),
                                                   ConnectionCache::User::Console, error);
               },
               sql, params)
        .has_value();
}

void SQLConn::update_alarm_status(const std::string& productId,
                                  const std::vector<std::string>& alarmFields) {
    try {
        std::string sets;
        bool taken[3] = {false, false, false};
        static const char* const kNames[3] = {"pressure", "temperature", "percent"};
        for (const std::string& field : alarmFields) {
            for (int i = 0; i < 3; ++i) {
                if (field != kNames[i] || taken[i]) continue;
                taken[i] = true;
                sets += (sets.empty() ? "" : ", ") + std::string(kNames[i]) + "_confirm = 2";
            }
        }
        if (sets.empty()) return;
        insertOrUpdateOne("UPDATE realtime_data SET " + sets + " WHERE product_id = ?",
                          {Value(productId)});
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
    }
}

std::optional<Records> SQLConn::monitor_device_list() {
    return executeQuery(
        "SELECT product_id, update_time, dataup_interval, percent_status, liquid_height, media, "
        "signal, device_name, percent, temperature, temperature_status, vessel_type, pressure, "
        "pressure_status, quality, maxneedkg FROM realtime_data");
}

std::optional<Records> SQLConn::alarm_status(const std::string& productId) {
    return executeQuery(
        "SELECT product_id, update_time, dataup_interval, percent_status, media, signal, "
        "device_name, percent, vessel_type, pressure, pressure_status, temperature, "
        "temperature_status, quality, vessol_no FROM realtime_data WHERE product_id = ? LIMIT 1",
        {Value(productId)});
}

std::optional<DeviceHistoryResult> SQLConn::device_history_list(const Value& page,
                                                                const std::string& productId,
                                                                const std::string& startText,
                                                                const std::string& endText) {
    return historyList(page, productId, startText, endText, nullptr);
}

std::optional<DeviceHistoryResult> SQLConn::device_history_rows(
    const std::string& productId, const std::string& startText, const std::string& endText,
    const DeviceSink& onDevice, const CountSink& onCount, const RowSink& onRow) {
    const Stream stream{&onDevice, onCount, onRow};
    return historyList(Value("all"), productId, startText, endText, &stream);
}

bool SQLConn::streamQuery(const std::string& sql, const Params& params, const RowSink& onRow) {
    try {
        std::string error;
        std::shared_ptr<SqliteConnection> conn = t_snapshot;
        if (!conn)
            conn = ConnectionCache::acquire(DBUtil::databasePath(), ConnectionCache::User::Console,
                                            &error);
        if (!conn) {
            OSTREL_ERROR3(error);
            return false;
        }
        // One record for every row: the names are set once, and each later row
        // only replaces the values (a long export builds no key strings).
        Record row;
        std::vector<Value*> slots;
        const bool ok = conn->each(
            sql, params,
            [&](sqlite3_stmt* stmt) {
                const int columns = sqlite3_column_count(stmt);
                if (slots.empty()) {
                    for (int c = 0; c < columns; ++c) {
                        const char* name = sqlite3_column_name(stmt, c);
                        row.set(name ? name : "", SqliteConnection::columnValue(stmt, c));
                    }
                    for (int c = 0; c < columns; ++c) {
                        const char* name = sqlite3_column_name(stmt, c);
                        slots.push_back(row.find(name ? name : ""));
                    }
                } else {
                    for (int c = 0; c < columns; ++c)
                        *slots[static_cast<size_t>(c)] = SqliteConnection::columnValue(stmt, c);
                }
                return onRow(row);
            },
            &error);
        if (!ok) OSTREL_ERROR3(error);
        return ok;
    } catch (...) {
        OSTREL_ERROR3(ErrorLog::describe(std::current_exception()));
        return false;
    }
}

std::optional<DeviceHistoryResult> SQLConn::historyList(const Value& page,
                                                        const std::string& productId,
                                                        const std::string& startText,
                                                        const std::string& endText,
                                                        const Stream* stream) {
    try {
        if (productId.empty()) return std::nullopt;
        std::string error;
        std::optional<PageWindow::Page> p = PageWindow::parsePage(page, &error);
        if (!p) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        std::optional<Records> device = executeQuery(
            "SELECT device_name, product_id, signal FROM realtime_data WHERE product_id = ? LIMIT "
            "1",
            {Value(productId)});
        if (!device) return std::nullopt;
        if (device->empty()) {
            OSTREL_ERROR3("device_history_list: no realtime_data row for " + productId);
            return std::nullopt;
        }
        std::optional<PageWindow::Window> w =
            PageWindow::window(startText, endText, Clock::instance().nowSeconds(), &error);
        if (!w) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        const Params base = {Value(productId), Value(static_cast<long long>(w->start)),
                             Value(static_cast<long long>(w->end))};
        const std::string from =
            " FROM his_data AS h WHERE h.product_id = ? AND h.time BETWEEN ? AND ?";
        ReadSnapshot snapshot;
        std::optional<int64_t> count =
            countOf(executeQuery("SELECT count(*) AS count" + from, base));
        if (!count) return std::nullopt;

        Params params = base;
        std::optional<Records> rows;
        if (stream) {
            if (stream->onDevice) (*stream->onDevice)(device->front());
            stream->onCount(*count);
            if (!streamQuery(kHistoryColumns + from + " ORDER BY h.time DESC, h.rowid DESC", params,
                             stream->onRow))
                return std::nullopt;
            rows = Records();
        } else if (p->all) {
            rows = executeQuery(kHistoryColumns + from + " ORDER BY h.time DESC, h.rowid DESC",
                                params);
        } else if (auto ids = pageRowids(from, *p, historyPageSize, *count, params)) {
            rows = executeQuery(std::string(kHistoryColumns) + " FROM (" + *ids +
                                    ") AS p JOIN his_data AS h ON h.rowid = p.id "
                                    "ORDER BY h.time DESC, h.rowid DESC",
                                params);
        } else {
            rows = Records();
        }
        if (!rows) return std::nullopt;

        DeviceHistoryResult result;
        result.device_data = device->front();
        result.start_time = w->start;
        result.end_time = w->end;
        result.device_list = std::move(*rows);
        result.device_page = PageWindow::pageCount(*count, historyPageSize);
        return result;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

std::optional<Records> SQLConn::device_info_list() {
    return executeQuery(
        "SELECT product_id, device_name, media, pressure, pressure_status, temperature, "
        "temperature_status, percent, percent_status, quality, quality_status, liquid_height, "
        "dataup_interval, nominal_volume, update_time FROM realtime_data");
}

std::optional<DeviceAlarmResult> SQLConn::device_alarm_list(const Value& page,
                                                            const std::string& searchText,
                                                            const std::string& startText,
                                                            const std::string& endText) {
    return alarmList(page, searchText, startText, endText, nullptr);
}

std::optional<DeviceAlarmResult> SQLConn::device_alarm_rows(const std::string& searchText,
                                                            const std::string& startText,
                                                            const std::string& endText,
                                                            const CountSink& onCount,
                                                            const RowSink& onRow) {
    const Stream stream{nullptr, onCount, onRow};
    return alarmList(Value("all"), searchText, startText, endText, &stream);
}

std::optional<DeviceAlarmResult> SQLConn::alarmList(const Value& page,
                                                    const std::string& searchText,
                                                    const std::string& startText,
                                                    const std::string& endText,
                                                    const Stream* stream) {
    try {
        std::string error;
        std::optional<PageWindow::Page> p = PageWindow::parsePage(page, &error);
        if (!p) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        std::optional<PageWindow::Window> w =
            PageWindow::window(startText, endText, Clock::instance().nowSeconds(), &error);
        if (!w) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        std::string where = std::string(" WHERE ") + kAlarmTerm + " AND h.time BETWEEN ? AND ?";
        Params base = {Value(static_cast<long long>(w->start)),
                       Value(static_cast<long long>(w->end))};
        if (!searchText.empty()) {
            where += kSearchTerm;
            base.push_back(Value(likePattern(searchText)));
            base.push_back(Value(likePattern(searchText)));
        }
        // The count needs no join: realtime_data has one row per product id at most.
        const std::string from = " FROM his_data AS h" + where;
        const std::string join = " LEFT JOIN realtime_data AS r ON r.product_id = h.product_id";
        ReadSnapshot snapshot;
        std::optional<int64_t> count =
            countOf(executeQuery("SELECT count(*) AS count" + from, base));
        if (!count) return std::nullopt;

        Params params = base;
        std::optional<Records> rows;
        if (stream) {
            stream->onCount(*count);
            if (!streamQuery(alarmRowsAllSql(searchText), params, stream->onRow))
                return std::nullopt;
            rows = Records();
        } else if (p->all) {
            rows = executeQuery(alarmRowsAllSql(searchText), params);
        } else if (auto ids = pageRowids(from, *p, alarmPageSize, *count, params)) {
            rows = executeQuery(std::string(kAlarmColumns) + " FROM (" + *ids +
                                    ") AS p JOIN his_data AS h ON h.rowid = p.id" + join +
                                    " ORDER BY h.time DESC, h.rowid DESC",
                                params);
        } else {
            rows = Records();
        }
        if (!rows) return std::nullopt;

        DeviceAlarmResult result;
        result.select_val = searchText;
        result.start_time = w->start;
        result.end_time = w->end;
        result.list = std::move(*rows);
        result.alarm_page = PageWindow::pageCount(*count, alarmPageSize);
        return result;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

std::optional<AlarmSetResult> SQLConn::alarmSetForPage(const Value& page,
                                                       const std::string& searchText) {
    try {
        std::string error;
        std::optional<PageWindow::Page> p = PageWindow::parsePage(page, &error);
        if (!p) {
            OSTREL_ERROR3(error);
            return std::nullopt;
        }
        std::string where;
        Params base;
        if (!searchText.empty()) {
            where = " WHERE (device_name LIKE ? OR product_id LIKE ?)";
            base = {Value(likePattern(searchText)), Value(likePattern(searchText))};
        }
        std::optional<int64_t> count =
            countOf(executeQuery("SELECT count(*) AS count FROM realtime_data" + where, base));
        if (!count) return std::nullopt;

        Params params = base;
        const std::string limit = limitClause(*p, alarmSetPageSize, params);
        std::optional<Records> rows = executeQuery(
            "SELECT * FROM realtime_data" + where + " ORDER BY product_id DESC" + limit, params);
        if (!rows) return std::nullopt;

        AlarmSetResult result;
        result.select_val = searchText;
        result.list = std::move(*rows);
        result.alarm_page = PageWindow::pageCount(*count, alarmSetPageSize);
        return result;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return std::nullopt;
    }
}

std::optional<Records> SQLConn::alarmSetWaitFor() {
    return executeQuery(
        "SELECT * FROM device_config_log WHERE uri IN ('l6', 'p4', 't4') AND status = '1' "
        "AND end_time IS NULL");
}

std::optional<Records> SQLConn::basc_select_button() {
    return executeQuery("SELECT * FROM realtime_data");
}

std::optional<Record> SQLConn::basc_select(const std::string& productId) {
    std::optional<Records> rows = executeQuery(
        "SELECT * FROM realtime_data WHERE product_id = ? LIMIT 1", {Value(productId)});
    if (!rows) return std::nullopt;
    if (rows->empty()) {
        OSTREL_ERROR3("basc_select: no realtime_data row for " + productId);
        return std::nullopt;
    }
    return rows->front();
}

std::optional<Records> SQLConn::waitForConfig(const std::string& productId) {
    return executeQuery(
        "SELECT * FROM device_config_log WHERE product_id = ? AND status = '1' AND end_time IS "
        "NULL",
        {Value(productId)});
}

std::optional<Records> SQLConn::param_catalogue() { return executeQuery(paramCatalogueSql); }

std::optional<int64_t> SQLConn::waiting_relay_count() {
    const std::optional<Records> rows = executeQuery("SELECT count(*) AS n FROM rowdata_send");
    if (!rows || rows->empty() || !rows->front().get("n").isInt()) return std::nullopt;
    return rows->front().get("n").asInt();
}

std::optional<Record> SQLConn::alarm_limits(const std::string& productId) {
    const std::optional<Records> rows = executeQuery(
        "SELECT pressure_alarm, liquid_alarm, temperature_alarm FROM realtime_data WHERE "
        "product_id = ?",
        {Value(productId)});
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

}  // namespace ostrel
