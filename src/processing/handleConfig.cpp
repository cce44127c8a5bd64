// Parameter tracking of handleDataThread: a reported parameter closes the
// pending change it fulfils (or is logged as unrequested) and lands in the
// instrument's realtime_data row. A store write that fails is logged and the
// remaining steps still run: the report is not retried, so a skipped step
// would be lost for good.

#include <exception>
#include <optional>

#include "cloud/SendCoapDataThread.h"
#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/ProductId.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "processing/dataParseUtil.h"
#include "processing/handleDataThread.h"
#include "store/DBSqlHandle.h"

namespace ostrel {

namespace {

// A failed step is logged and the next one still runs.
void stepFailed(const std::string& productId, const std::string& what) {
    OSTREL_ERROR(productId + " parameter report: " + what);
}

}  // namespace

void handleDataThread::handleConfig(const Records& rows, const Record& record) {
    const std::string pid = trimText(record.get("product_id").toText());
    try {
        const int64_t now = Clock::instance().nowSeconds();
        const std::string uri = trimText(record.get("uri").toText());
        const std::string valueText = trimText(record.get("val").toText());
        if (pid.empty() || uri.empty()) {
            OSTREL_ERROR(
                pid + " parameter report not handled: parameter record without product_id or uri");
            return;
        }

        if (uri == "i0") {
            auto result = dataParseUtil::wholeNumber(record.get("val"));
            const bool accepted = result && *result == 1;
            closePending(pid, "i0", accepted ? ConfigLogStatus::Done : ConfigLogStatus::Cancelled,
                         now);
            sendI0Result(pid, accepted);
            return;
        }

        const std::optional<bool> fulfilled =
            DBSqlHandle::closeFulfilledChange(pid, uri, valueText, now);
        if (!fulfilled)
            stepFailed(pid, "pending " + uri + " entries not closed");
        else if (!*fulfilled && !DBSqlHandle::insertAutoLog(pid, uri, valueText, now))
            stepFailed(pid, "device_auto_log row not written");

        if (!rows.empty()) storeReportedValue(pid, record, valueText);
    } catch (...) {
        OSTREL_LOG_CAUGHT(pid + " parameter report not handled");
    }
}

void handleDataThread::closePending(const std::string& productId, const std::string& uri,
                                    ConfigLogStatus closing, int64_t now) {
    if (!DBSqlHandle::closePendingChanges(productId, uri, closing, now))
        stepFailed(productId, "pending " + uri + " entries not closed");
}

void handleDataThread::sendI0Result(const std::string& productId, bool accepted) {
    const auto device = deviceNumberOf(productId);
    if (!device) {
        stepFailed(productId, "product id '" + productId + "' has no device number");
        return;
    }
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
    if (info.size() != 2 || !info[0].isText() || !info[1].isText()) {
        stepFailed(productId, "col_info is not a pair of column name and type");
        return;
    }
    const std::string column = info[0].asText();
    const std::string type = info[1].asText();
    if (!settings::paramByColumn(column)) {
        stepFailed(productId, "column '" + column + "' is not in the parameter table");
        return;
    }

    const Value& val = record.get("val");
    std::optional<Value> stored;
    if (type == "varchar") {
        stored = Value(valueText);
    } else if (type == "float") {
        if (auto number = dataParseUtil::realNumber(val)) stored = Value(roundPlaces(*number, 3));
    } else if (val.isNumber()) {
        stored = val;
    } else if (auto whole = parseInt(valueText)) {
        stored = Value(*whole);
    } else if (auto real = dataParseUtil::realNumber(Value(valueText))) {
        stored = Value(*real);
    }
    if (!stored) {
        stepFailed(productId, "value '" + valueText + "' of " + column + " is not a number");
        return;
    }
    if (!DBSqlHandle::updateParameterColumn(productId, column, *stored))
        stepFailed(productId, column + " not stored");
}

}  // namespace ostrel
