// Parameter tracking of handleDataThread: a reported parameter closes the
// pending change it fulfils (or is logged as unrequested) and lands in the
// instrument's realtime_data row. A store write that fails is logged and the
// remaining steps still run: the report is not retried, so a skipped step
// would be lost for good.

#include <cstring>
#include <exception>
#include <stdexcept>

#include "cloud/SendCoapDataThread.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/ProductId.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "processing/dataParseUtil.h"
#include "processing/handleDataThread.h"
#include "store/DBUtil.h"

namespace ostrel {

namespace {

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// One step of the handling; its failure is logged and the next step runs.
template <typename Step>
void step(const std::string& productId, Step&& body) {
    try {
        body();
    } catch (...) {
        OSTREL_ERROR(productId + " parameter report: " + ErrorLog::describe(std::current_exception()));
    }
}

}  // namespace

void handleDataThread::handleConfig(const Records& rows, const Record& record) {
    const std::string pid = trimText(record.get("product_id").toText());
    try {
        const int64_t now = Clock::instance().nowSeconds();
        const std::string uri = trimText(record.get("uri").toText());
        const std::string valueText = trimText(record.get("val").toText());
        require(!pid.empty() && !uri.empty(), "parameter record without product_id or uri");

        if (uri == "i0") {
            auto result = dataParseUtil::wholeNumber(record.get("val"));
            const bool accepted = result && *result == 1;
            step(pid, [&] { closePending(pid, "i0", accepted ? "3" : "7", now); });
            step(pid, [&] { sendI0Result(pid, accepted); });
            return;
        }

        step(pid, [&] {
            Records match = DBUtil::executeQuery(
                "SELECT id FROM device_config_log WHERE product_id = ? AND uri = ? AND status = '1' "
                "AND end_time IS NULL AND val = ? ORDER BY id LIMIT 1",
                {Value(pid), Value(uri), Value(valueText)});
            if (match.empty()) {
                require(DBUtil::insertOrUpdateOne(
                            "INSERT INTO device_auto_log (product_id, uri, val, create_time) "
                            "VALUES (?, ?, ?, ?)",
                            {Value(pid), Value(uri), Value(valueText), Value(static_cast<long long>(now))}),
                        "device_auto_log row not written");
            } else {
                closePending(pid, uri, "3", now);
            }
        });

        if (!rows.empty()) step(pid, [&] { storeReportedValue(pid, record, valueText); });
    } catch (...) {
        OSTREL_ERROR(pid + " parameter report not handled: " +
                     ErrorLog::describe(std::current_exception()));
    }
}

void handleDataThread::closePending(const std::string& productId, const std::string& uri,
                                    const std::string& status, int64_t now) {
    require(DBUtil::insertOrUpdateOne(
                "UPDATE device_config_log SET status = ?, end_time = ? WHERE product_id = ? AND "
                "uri = ? AND status = '1' AND end_time IS NULL",
                {Value(status), Value(static_cast<long long>(now)), Value(productId), Value(uri)}),
            "pending " + uri + " entries not closed");
}

void handleDataThread::sendI0Result(const std::string& productId, bool accepted) {
    auto device = deviceNumberOf(productId);
    require(device.has_value(), "product id '" + productId + "' has no device number");
    // POST, message id 0x38 0x00, uri "i0", payload marker, device number, result.
    QByteArray frame("\x40\x02\x38\x00\xB2i0\xFF", 8);
    frame.append(static_cast<char>((*device >> 24) & 0xFF));
    frame.append(static_cast<char>((*device >> 16) & 0xFF));
    frame.append(static_cast<char>((*device >> 8) & 0xFF));
    frame.append(static_cast<char>(*device & 0xFF));
    frame.append(static_cast<char>(accepted ? 0x01 : 0x00));
    SendCoapDataThread::start(frame, true, config_);
}

void handleDataThread::storeReportedValue(const std::string& productId, const Record& record,
                                          const std::string& valueText) {
    const List& info = record.get("col_info").asList();
    require(info.size() == 2 && info[0].isText() && info[1].isText(),
            "col_info is not a pair of column name and type");
    const std::string column = info[0].asText();
    const std::string type = info[1].asText();
    // Only names of the parameter table go into the statement text.
    require(settings::paramByColumn(column) != nullptr,
            "column '" + column + "' is not in the parameter table");

    const Value& val = record.get("val");
    Value stored;
    if (type == "varchar") {
        stored = Value(valueText);
    } else if (type == "float") {
        auto number = dataParseUtil::realNumber(val);
        require(number.has_value(), "value '" + valueText + "' of " + column + " is not a number");
        stored = Value(roundPlaces(*number, 3));
    } else if (val.isNumber()) {
        stored = val;
    } else {
        auto whole = parseInt(valueText);
        auto real = dataParseUtil::realNumber(Value(valueText));
        require(whole || real, "value '" + valueText + "' of " + column + " is not a number");
        stored = whole ? Value(*whole) : Value(*real);
    }
    require(DBUtil::insertOrUpdateOne("UPDATE realtime_data SET " + column + " = ? WHERE product_id = ?",
                                      {stored, Value(productId)}),
            column + " not stored");
}

}  // namespace ostrel
