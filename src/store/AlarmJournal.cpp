#include "store/AlarmJournal.h"

#include <algorithm>
#include <map>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "store/PageWindow.h"
#include "store/SQLConn.h"
#include "store/SqliteConnection.h"

namespace ostrel {

namespace {

using Body = DBUtil::PartBody;

// One part of the caller's store transaction, or a transaction of its own.
bool inTransaction(ConnectionCache::User user, const std::string& what, const Body& body) {
    return DBUtil::runPart(what, user == ConnectionCache::User::Console, body);
}

Value whole(int64_t v) { return Value(static_cast<long long>(v)); }

bool runOk(SqliteConnection& conn, const std::string& sql, const Params& params,
           std::string* error) {
    return conn.run(sql, params, error).has_value();
}

const char* const kInsert =
    "INSERT INTO alarm_event (product_id, quantity, status, value, alarm_limit, raised_time) "
    "VALUES (?, ?, ?, ?, ?, ?)";
const char* const kClear = "UPDATE alarm_event SET cleared_time = ? WHERE id = ?";

// The pop-up's field names and the journal's kinds.
std::vector<std::string> quantitiesOf(const std::vector<std::string>& fields) {
    static const std::map<std::string, std::string> kinds = {
        {"pressure", AlarmJournal::kPressure},
        {"percent", AlarmJournal::kLevel},
        {"temperature", AlarmJournal::kTemperature}};
    std::vector<std::string> out;
    for (const std::string& f : fields) {
        auto it = kinds.find(f);
        if (it == kinds.end()) continue;
        bool seen = false;
        for (const std::string& q : out) seen = seen || q == it->second;
        if (!seen) out.push_back(it->second);
    }
    return out;
}

// Sets `column` (ack_time or close_time) on the latest alarm of each quantity.
bool stampLatest(const char* column, const char* what, const std::string& productId,
                 const std::vector<std::string>& fields, int64_t time) {
    const std::vector<std::string> quantities = quantitiesOf(fields);
    if (quantities.empty()) return true;
    const std::string sql = std::string("UPDATE alarm_event SET ") + column +
                            " = ? WHERE id = (SELECT max(id) FROM alarm_event WHERE product_id = ? "
                            "AND quantity = ?) AND " +
                            column + " IS NULL";
    return inTransaction(
        ConnectionCache::User::Console, std::string(what) + " of " + productId,
        [&](SqliteConnection& conn, std::string* error) {
            for (const std::string& q : quantities)
                if (!runOk(conn, sql, {whole(time), Value(productId), Value(q)}, error))
                    return false;
            return true;
        });
}

// Raises an alarm of `quantity` unless one is open; `insert` is the statement
// that adds it (with its own values).
bool raiseOnce(const std::string& what, const std::string& productId, const char* quantity,
               const std::string& insert, const Params& params) {
    return inTransaction(ConnectionCache::User::Console, what,
                         [&](SqliteConnection& conn, std::string* error) {
                             auto open = conn.run(
                                 "SELECT id FROM alarm_event WHERE product_id = ? AND quantity = ? "
                                 "AND cleared_time IS NULL",
                                 {Value(productId), Value(quantity)}, error);
                             if (!open) return false;
                             if (!open->empty()) return true;
                             return runOk(conn, insert, params, error);
                         });
}

bool clearOpen(const std::string& what, const std::string& productId, const char* quantity,
               int64_t time) {
    return inTransaction(
        ConnectionCache::User::Console, what, [&](SqliteConnection& conn, std::string* error) {
            return runOk(
                conn,
                "UPDATE alarm_event SET cleared_time = ? WHERE product_id = ? AND quantity = ? "
                "AND cleared_time IS NULL",
                {whole(time), Value(productId), Value(quantity)}, error);
        });
}

std::optional<int64_t> countOf(const std::optional<Records>& rows) {
    if (!rows || rows->empty() || !rows->front().get("count").isInt()) return std::nullopt;
    return rows->front().get("count").asInt();
}

// How one page reads: `where` holds the filter with its values in `params`
// and applies to `countFrom` (the table alone: the joins add only names) and
// to `from`; `order` is newest first, `reversed` the same order turned round.
struct PageQuery {
    std::string select, countFrom, from, where, order, reversed;
    Params params;
};

// Where the streamed form sends its count and rows.
struct RowStream {
    const AlarmJournal::CountSink& onCount;
    const AlarmJournal::RowSink& onRow;
};

// Reads one page, or with `stream` every row into the stream. A page in the
// older half is read from the oldest end, so a late page costs what an early
// one does instead of stepping over every newer row. The count and the rows
// share one read snapshot.
std::optional<JournalPage> readPage(const char* what, const Value& page, const PageQuery& q,
                                    const PageWindow::Window& window, const RowStream* stream) {
    std::string error;
    std::optional<PageWindow::Page> p = PageWindow::parsePage(page, &error);
    if (!p) {
        OSTREL_ERROR3(std::string(what) + ": " + error);
        return std::nullopt;
    }
    SQLConn::ReadSnapshot snapshot;
    std::optional<int64_t> count = countOf(
        SQLConn::executeQuery("SELECT count(*) AS count" + q.countFrom + q.where, q.params));
    if (!count) return std::nullopt;
    JournalPage result;
    result.start_time = window.start;
    result.end_time = window.end;
    result.total = *count;
    result.page_count = PageWindow::pageCount(*count, AlarmJournal::pageSize);
    if (stream) {
        stream->onCount(*count);
        if (!SQLConn::streamQuery(q.select + q.from + q.where + q.order, q.params, stream->onRow))
            return std::nullopt;
        return result;
    }
    Params rowParams = q.params;
    std::string order = q.order, limit;
    bool reverse = false;
    if (!p->all) {
        const int64_t offset = p->offset(AlarmJournal::pageSize);
        int64_t take = AlarmJournal::pageSize, skip = offset;
        if (offset >= *count) {
            take = 0;
        } else if (offset > *count / 2) {
            take = std::min(AlarmJournal::pageSize, *count - offset);
            skip = *count - offset - take;
            order = q.reversed;
            reverse = true;
        }
        limit = " LIMIT ? OFFSET ?";
        rowParams.push_back(whole(take));
        rowParams.push_back(whole(skip));
    }
    std::optional<Records> rows =
        SQLConn::executeQuery(q.select + q.from + q.where + order + limit, rowParams);
    if (!rows) return std::nullopt;
    if (reverse) std::reverse(rows->begin(), rows->end());
    result.list = std::move(*rows);
    return result;
}

// Every open alarm of the tank, its offline alarm included: a list of
// quantities would make SQLite build a temporary index for it with each report.
const char* const kOpenAlarms =
    "SELECT id, quantity, status FROM alarm_event WHERE product_id = ? AND cleared_time IS NULL";

// What the readings do to the open alarms: the ids of those that end (back to
// normal, or another abnormal code), and the readings that raise a new one
// (abnormal with no open alarm of the same code).
struct JournalChanges {
    std::vector<Value> cleared;
    std::vector<const JournalReading*> raised;
    bool empty() const { return cleared.empty() && raised.empty(); }
};

JournalChanges changesOf(const Records& open, const std::vector<JournalReading>& readings) {
    JournalChanges changes;
    for (const JournalReading& r : readings) {
        bool sameOpen = false;
        for (const Record& o : open) {
            if (o.get("quantity").toText() != r.quantity) continue;
            const Value& status = o.get("status");
            if (!r.normal && status.isInt() && status.asInt() == r.status)
                sameOpen = true;
            else
                changes.cleared.push_back(o.get("id"));
        }
        if (!r.normal && !sameOpen) changes.raised.push_back(&r);
    }
    return changes;
}

}  // namespace

bool AlarmJournal::recordReport(const std::string& productId, int64_t time,
                                const std::vector<JournalReading>& readings) {
    // Most reports neither raise nor clear an alarm: for them one read, and no
    // savepoint.
    const std::optional<Records> before = DBUtil::query(kOpenAlarms, {Value(productId)});
    if (!before) {
        OSTREL_ERROR3("alarm journal of " + productId + ": open alarms not readable");
        return false;
    }
    if (changesOf(*before, readings).empty()) return true;
    // Read again inside the part: without the caller's transaction another
    // writer may have come between.
    return inTransaction(ConnectionCache::User::Store, "alarm journal of " + productId,
                         [&](SqliteConnection& conn, std::string* error) {
                             auto open = conn.run(kOpenAlarms, {Value(productId)}, error);
                             if (!open) return false;
                             const JournalChanges changes = changesOf(*open, readings);
                             for (const Value& id : changes.cleared)
                                 if (!runOk(conn, kClear, {whole(time), id}, error)) return false;
                             for (const JournalReading* r : changes.raised)
                                 if (!runOk(conn, kInsert,
                                            {Value(productId), Value(r->quantity), Value(r->status),
                                             r->value, r->limit, whole(time)},
                                            error))
                                     return false;
                             return true;
                         });
}

bool AlarmJournal::acknowledge(const std::string& productId, const std::vector<std::string>& fields,
                               int64_t time) {
    return stampLatest("ack_time", "alarm acknowledgement", productId, fields, time);
}

bool AlarmJournal::close(const std::string& productId, const std::vector<std::string>& fields,
                         int64_t time) {
    return stampLatest("close_time", "alarm close", productId, fields, time);
}

bool AlarmJournal::setOffline(const std::string& productId, bool offline, int64_t time) {
    const std::string what = "offline alarm of " + productId;
    if (!offline) return clearOpen(what, productId, kOffline, time);
    // The tank's own row gives the age of its last report and its threshold.
    return raiseOnce(
        what, productId, kOffline,
        "INSERT INTO alarm_event (product_id, quantity, value, alarm_limit, raised_time) "
        "SELECT ?, 'offline', "
        "(SELECT ? - update_time FROM realtime_data WHERE product_id = ?), "
        "(SELECT CAST(3 * dataup_interval AS TEXT) FROM realtime_data WHERE product_id = ? "
        "AND dataup_interval > 0), ?",
        {Value(productId), whole(time), Value(productId), Value(productId), whole(time)});
}

bool AlarmJournal::setGatewayLost(bool lost, int64_t time) {
    if (!lost) return clearOpen("gateway alarm", "", kGateway, time);
    return raiseOnce(
        "gateway alarm", "", kGateway,
        "INSERT INTO alarm_event (product_id, quantity, raised_time) VALUES ('', 'gateway', ?)",
        {whole(time)});
}

namespace {

std::optional<JournalPage> journalRead(const Value& page, const JournalFilter& filter,
                                       const RowStream* stream) {
    try {
        std::string error;
        std::optional<PageWindow::Window> w = PageWindow::window(
            filter.startText, filter.endText, Clock::instance().nowSeconds(), &error);
        if (!w) {
            OSTREL_ERROR3("journal_list: " + error);
            return std::nullopt;
        }
        std::string where =
            " WHERE e.raised_time <= ? AND (e.cleared_time IS NULL OR e.cleared_time >= ?)";
        Params params = {whole(w->end), whole(w->start)};
        if (!filter.productId.empty()) {
            where += " AND e.product_id = ?";
            params.push_back(Value(filter.productId));
        }
        if (!filter.quantity.empty()) {
            where += " AND e.quantity = ?";
            params.push_back(Value(filter.quantity));
        }
        if (filter.openOnly) where += " AND e.cleared_time IS NULL";
        // An end before the start is a window of no time; the overlap test alone
        // would still let open alarms through.
        if (w->end < w->start) where += " AND 0";
        PageQuery q;
        q.select =
            "SELECT e.id AS id, e.product_id AS product_id, r.device_name AS device_name, "
            "e.quantity AS quantity, e.status AS status, e.value AS value, e.alarm_limit AS "
            "alarm_limit, "
            "e.raised_time AS raised_time, e.ack_time AS ack_time, e.close_time AS close_time, "
            "e.cleared_time AS cleared_time";
        q.countFrom = " FROM alarm_event AS e";
        q.from =
            " FROM alarm_event AS e LEFT JOIN realtime_data AS r ON r.product_id = e.product_id";
        q.where = where;
        q.params = params;
        q.order = " ORDER BY e.raised_time DESC, e.id DESC";
        q.reversed = " ORDER BY e.raised_time ASC, e.id ASC";
        return readPage("journal_list", page, q, *w, stream);
    } catch (...) {
        OSTREL_LOG_CAUGHT3("journal_list");
        return std::nullopt;
    }
}

std::optional<JournalPage> configLogRead(const Value& page, const ConfigLogFilter& filter,
                                         const RowStream* stream) {
    try {
        std::string error;
        std::optional<PageWindow::Window> w = PageWindow::window(
            filter.startText, filter.endText, Clock::instance().nowSeconds(), &error);
        if (!w) {
            OSTREL_ERROR3("config_log_list: " + error);
            return std::nullopt;
        }
        std::string where =
            " WHERE l.col_name IS NOT 'velmora_back' AND l.create_time <= ? "
            "AND (l.end_time IS NULL OR l.end_time >= ?)";
        Params params = {whole(w->end), whole(w->start)};
        if (!filter.productId.empty()) {
            where += " AND l.product_id = ?";
            params.push_back(Value(filter.productId));
        }
        if (w->end < w->start) where += " AND 0";
        PageQuery q;
        q.select =
            "SELECT l.id AS id, l.product_id AS product_id, r.device_name AS device_name, "
            "l.col_name AS col_name, s.info AS param, l.old_val AS old_val, l.val AS val, "
            "l.status AS status, l.creator_id AS creator_id, l.create_time AS create_time, "
            "l.sent_time AS sent_time, l.end_time AS end_time";
        q.countFrom = " FROM device_config_log AS l";
        q.from =
            " FROM device_config_log AS l LEFT JOIN realtime_data AS r ON r.product_id = "
            "l.product_id "
            "LEFT JOIN sysinfo_coap AS s ON s.uri = l.uri";
        q.where = where;
        q.params = params;
        q.order = " ORDER BY l.id DESC";
        q.reversed = " ORDER BY l.id ASC";
        return readPage("config_log_list", page, q, *w, stream);
    } catch (...) {
        OSTREL_LOG_CAUGHT3("config_log_list");
        return std::nullopt;
    }
}

}  // namespace

std::optional<JournalPage> AlarmJournal::journal_list(const Value& page,
                                                      const JournalFilter& filter) {
    return journalRead(page, filter, nullptr);
}

std::optional<JournalPage> AlarmJournal::journal_rows(const JournalFilter& filter,
                                                      const CountSink& onCount,
                                                      const RowSink& onRow) {
    const RowStream stream{onCount, onRow};
    return journalRead(Value("all"), filter, &stream);
}

std::optional<JournalPage> AlarmJournal::config_log_list(const Value& page,
                                                         const ConfigLogFilter& filter) {
    return configLogRead(page, filter, nullptr);
}

std::optional<JournalPage> AlarmJournal::config_log_rows(const ConfigLogFilter& filter,
                                                         const CountSink& onCount,
                                                         const RowSink& onRow) {
    const RowStream stream{onCount, onRow};
    return configLogRead(Value("all"), filter, &stream);
}

std::optional<Records> AlarmJournal::tanks() {
    return SQLConn::executeQuery(
        "SELECT product_id, device_name FROM realtime_data ORDER BY product_id");
}

bool AlarmJournal::noteConfigSent(int64_t entryId, int64_t time) {
    return inTransaction(ConnectionCache::User::Store,
                         "sent time of configuration entry " + std::to_string(entryId),
                         [&](SqliteConnection& conn, std::string* error) {
                             return runOk(conn,
                                          "UPDATE device_config_log SET sent_time = ? "
                                          "WHERE id = ? AND sent_time IS NULL",
                                          {whole(time), whole(entryId)}, error);
                         });
}

}  // namespace ostrel
