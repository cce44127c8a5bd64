#include "core/settings.h"

#include <cstring>

#include "core/Config.h"

namespace ostrel {
namespace settings {

// Codes 6 and above take the instrument's own density; 0 marks "none here".
const double MEDIA_DENSITY[10] = {0.422, 0.8060844, 1.3953961, 1.1411722, 1.1784626,
                                  1.231, 0,         0,         0,         0};

namespace {
#define OSTREL_ROW(request, uri, column, type, report, count, places, val, downlink) \
    {#uri,           column,                                                         \
     type,           (request) != Request::None,                                     \
     request,        ReportField::report,                                            \
     count,          places,                                                         \
     ValueForm::val, downlink},
#define OSTREL_PUT_ROW(...) OSTREL_ROW(Request::Put, __VA_ARGS__)
#define OSTREL_POST_ROW(...) OSTREL_ROW(Request::Post, __VA_ARGS__)
#define OSTREL_NONE_ROW(uri, column, type, downlink) \
    OSTREL_ROW(Request::None, uri, column, type, None, 0, UNROUNDED, Number, downlink)

const ParamInfo kTable[] = {OSTREL_PARAMETERS(OSTREL_PUT_ROW, OSTREL_POST_ROW, OSTREL_NONE_ROW)};

#undef OSTREL_NONE_ROW
#undef OSTREL_POST_ROW
#undef OSTREL_PUT_ROW
#undef OSTREL_ROW
}  // namespace

const ParamInfo* uriTocolnameDict(const std::string& uri) {
    for (const auto& p : kTable)
        if (uri == p.uri) return &p;
    return nullptr;
}

const ParamInfo* paramByColumn(const std::string& column) {
    for (const auto& p : kTable)
        if (column == p.column) return &p;
    return nullptr;
}

const ParamInfo* paramTable(size_t* count) {
    if (count) *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

Installation installation(const Config& config) {
    Installation inst;
    if (auto v = config.text("SERVER", "coap_host"); v && !v->empty()) inst.coapHost = *v;
    if (auto text = config.text("SERVER", "coap_port"); text && !text->empty()) {
        auto v = config.integer("SERVER", "coap_port");
        if (v && *v > 0 && *v < 65536)
            inst.coapPort = static_cast<int>(*v);
        else
            inst.problem =
                "config.ini: coap_port of SERVER is not a port number from 1 to 65535: " + *text +
                "; the relay port " + std::to_string(COAP_PORT) + " is used";
    }
    if (auto v = config.text("SERVER", "web_base_url"); v && !v->empty()) {
        inst.webBaseUrl = *v;
        while (!inst.webBaseUrl.empty() && inst.webBaseUrl.back() == '/')
            inst.webBaseUrl.pop_back();
    }
    if (auto v = config.text("SERVER", "ca_file")) inst.caFile = *v;
    return inst;
}

std::string getDeviceInfo_url(const Installation& inst) {
    return inst.webBaseUrl + getDeviceInfo_path;
}
std::string geitVersionFile(const Installation& inst) {
    return inst.webBaseUrl + geitVersionFile_path;
}
std::string postVersionUpResToCloud(const Installation& inst) {
    return inst.webBaseUrl + postVersionUpResToCloud_path;
}

}  // namespace settings
}  // namespace ostrel
