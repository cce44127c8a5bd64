#include "cloud/WebService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/CloudStatus.h"
#include "cloud/HttpsClient.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/Value.h"
#include "core/settings.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"

namespace ostrel {

namespace {

using ordered_json = nlohmann::ordered_json;

using Address = std::string (*)(const settings::Installation&);

struct Endpoint {
    std::string url;
    std::string caFile;
};

// Base address and extra CA file from the given configuration, else the shared
// one, else conf/config.ini read afresh.
Endpoint endpointFrom(Address address, const Config* config) {
    const std::string& baseDir = AppContext::instance().baseDir;
    std::unique_ptr<Config> own;
    if (!config) config = AppContext::instance().config;
    if (!config) {
        own = std::make_unique<Config>();
        own->load(baseDir + "/conf/config.ini");
        config = own.get();
    }
    settings::Installation inst;
    {
        std::lock_guard<std::recursive_mutex> guard(Config::lock());
        inst = settings::installation(*config);
    }
    Endpoint e;
    e.url = address(inst);
    e.caFile = inst.caFile;
    if (!e.caFile.empty() && e.caFile.front() != '/' && !baseDir.empty())
        e.caFile = baseDir + "/" + e.caFile;
    return e;
}

// {"data": "<compact {"body":{},"header":{...}}>"}
std::string requestBody(const ordered_json& header) {
    ordered_json inner = ordered_json::object();
    inner["body"] = ordered_json::object();
    inner["header"] = header;
    ordered_json outer = ordered_json::object();
    outer["data"] = inner.dump(-1, ' ', true);
    return outer.dump(-1, ' ', true);
}

std::string show(const ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// True when no array or object in `text` lies deeper than `limit`. The JSON
// library parses any depth but writes and walks values recursively, so a reply
// nested a few hundred thousand levels would overflow the worker's stack.
bool nestingWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inText = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Posts the request and parses the reply as a JSON object; none (logged) on
// any failure.
std::optional<ordered_json> call(Address address, const ordered_json& header, bool withErrorLog,
                                 const Config* config, std::string* rawReply) {
    std::string url = "web service";
    try {
        Endpoint ep = endpointFrom(address, config);
        url = ep.url;
        HttpsClient::Result r =
            HttpsClient::post(url, requestBody(header), ep.caFile, WebService::timeoutMillis,
                              WebService::maxReplySize);
        if (!r.ok) {
            CloudStatus::noteWebResult(false, r.error);
            if (withErrorLog) OSTREL_ERROR(url + ": " + r.error);
            return std::nullopt;
        }
        *rawReply = r.body;
        if (!nestingWithin(r.body, WebService::maxNesting)) {
            CloudStatus::noteWebResult(false, "reply nests too deep");
            if (withErrorLog)
                OSTREL_ERROR(url + ": the reply nests deeper than " +
                             std::to_string(WebService::maxNesting) + " levels");
            return std::nullopt;
        }
        ordered_json reply = ordered_json::parse(r.body);
        if (!reply.is_object()) {
            CloudStatus::noteWebResult(false, "reply is not a JSON object");
            if (withErrorLog)
                OSTREL_ERROR(url + ": the reply is not a JSON object: " + show(reply));
            return std::nullopt;
        }
        CloudStatus::noteWebResult(true);
        return reply;
    } catch (...) {
        const std::string what = ErrorLog::describe(std::current_exception());
        CloudStatus::noteWebResult(false, what);
        if (withErrorLog) OSTREL_ERROR(url + ": " + what);
        return std::nullopt;
    }
}

bool codeIsSuccess(const ordered_json& reply) {
    auto found = reply.find("header");
    if (found == reply.end() || !found->is_object()) return false;
    const ordered_json& header = *found;
    auto code = header.find("code");
    return code != header.end() && code->is_string() && code->get<std::string>() == "000000";
}

Value toValue(const ordered_json& j) {
    switch (j.type()) {
        case ordered_json::value_t::null:
            return Value();
        case ordered_json::value_t::boolean:
            return Value(j.get<bool>() ? 1 : 0);
        case ordered_json::value_t::number_integer:
            return Value(j.get<long long>());
        case ordered_json::value_t::number_unsigned: {
            auto u = j.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(INT64_MAX))
                return Value(static_cast<double>(u));
            return Value(static_cast<long long>(u));
        }
        case ordered_json::value_t::number_float:
            return Value(j.get<double>());
        case ordered_json::value_t::string:
            return Value(j.get<std::string>());
        case ordered_json::value_t::array: {
            List items;
            for (const auto& item : j) items.push_back(toValue(item));
            return Value(std::move(items));
        }
        default:
            return Value(show(j));
    }
}

// "pid" carries the product id's digits as a JSON number.
std::optional<unsigned long long> productIdNumber(const std::string& productId) {
    if (productId.empty() || productId.size() > 19) return std::nullopt;
    if (productId.size() > 1 && productId[0] == '0') return std::nullopt;
    unsigned long long v = 0;
    for (char c : productId) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long long>(c - '0');
    }
    return v;
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// The entry for a blank text sent for the number column `key`.
void logBlankNumber(const std::string& productId, const std::string& key) {
    OSTREL_ERROR("the getDeviceInfo_url body for " + productId +
                 " has a blank text for the number column " + key + "; the stored value is kept");
}

// A blank text for a number column says "no value", as null does: the column
// keeps what it holds (the store would otherwise clear it). Logged, because a
// service that sends blanks for numbers has lost data of its own.
void dropBlankNumbers(Record& record, const std::string& productId, bool withErrorLog) {
    std::vector<std::string> blanks;
    for (const auto& [key, value] : record)
        if (value.isText() && blank(value.asText())) blanks.push_back(key);
    if (blanks.empty()) return;
    const std::optional<ColumnTypes> types = DBUtil::columnTypes("realtime_data");
    if (!types) return;  // the writer fails on the same read and logs it
    for (const std::string& key : blanks) {
        auto column = types->find(key);
        if (column == types->end() || !DBUtil::isNumericType(column->second)) continue;
        record.set(key, Value());
        if (withErrorLog) logBlankNumber(productId, key);
    }
}

}  // namespace

void WebService::getBasicDataFromCloud(const std::string& productId, bool withErrorLog,
                                       const Config* config) {
    try {
        std::optional<unsigned long long> pid = productIdNumber(productId);
        if (!pid) {
            if (withErrorLog) OSTREL_ERROR("product id \"" + productId + "\" is not a number");
            return;
        }
        ordered_json header = ordered_json::object();
        header["pid"] = *pid;
        std::string raw;
        std::optional<ordered_json> reply =
            call(settings::getDeviceInfo_url, header, withErrorLog, config, &raw);
        if (!reply) return;
        if (!reply->contains("header")) {
            if (withErrorLog) ErrorLog::infoLog("the return from url no header " + show(*reply));
            return;
        }
        if (!codeIsSuccess(*reply)) {
            if (withErrorLog) ErrorLog::infoLog("the getDeviceInfo_url return is " + show(*reply));
            return;
        }
        auto body = reply->find("body");
        if (body == reply->end() || !body->is_object()) {
            if (withErrorLog)
                OSTREL_ERROR("the getDeviceInfo_url body is not an object: " + show(*reply));
            return;
        }
        Record record;
        for (auto it = body->begin(); it != body->end(); ++it)
            record.set(it.key(), toValue(it.value()));
        if (const Value* vesselNo = record.find("vessel_no")) record.set("vessol_no", *vesselNo);
        dropBlankNumbers(record, productId, withErrorLog);
        DBSqlHandle::updateRealtimeBaseConf(record);
    } catch (...) {
        if (withErrorLog) OSTREL_LOG_CAUGHT("getBasicDataFromCloud");
    }
}

bool WebService::startBasicDataFromCloud(const std::string& productId, bool withErrorLog) {
    try {
        std::thread([productId, withErrorLog] {
            getBasicDataFromCloud(productId, withErrorLog);
        }).detach();
        return true;
    } catch (...) {
        if (withErrorLog) OSTREL_LOG_CAUGHT("web service thread not started");
        return false;
    }
}

std::optional<std::string> WebService::getVersionFileUrl(const std::string& machex,
                                                         const std::string& version,
                                                         bool withErrorLog, const Config* config) {
    try {
        ordered_json header = ordered_json::object();
        header["machex"] = machex;
        header["version"] = version;
        header["param"] = "velmora_back";
        std::string raw;
        std::optional<ordered_json> reply =
            call(settings::geitVersionFile, header, withErrorLog, config, &raw);
        if (!reply) return std::nullopt;
        if (!reply->contains("header")) {
            if (withErrorLog) ErrorLog::infoLog("the return from url is error " + raw);
            return std::nullopt;
        }
        if (!codeIsSuccess(*reply)) {
            if (withErrorLog) ErrorLog::infoLog("error getVersionFile response is " + raw);
            return std::nullopt;
        }
        const ordered_json& body = (*reply)["body"];
        if (withErrorLog) ErrorLog::infoLog(" get url  is " + show(body));
        if (!body.is_object()) return std::nullopt;
        auto url = body.find("forever_url");
        if (url == body.end() || !url->is_string() || url->get<std::string>().empty())
            return std::nullopt;
        return url->get<std::string>();
    } catch (...) {
        if (withErrorLog) OSTREL_LOG_CAUGHT("getVersionFileUrl");
        return std::nullopt;
    }
}

}  // namespace ostrel
