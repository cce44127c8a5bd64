#include "core/settings.h"

#include <cstring>

#include "core/Config.h"

namespace ostrel {
namespace settings {

// Codes 6 and above take the instrument's own density; 0 marks "none here".
const double MEDIA_DENSITY[10] = {0.422, 0.8060844, 1.3953961, 1.1411722, 1.1784626, 1.231, 0, 0, 0, 0};

namespace {
const ParamInfo kTable[] = {
    {"a0", "motion_switch", "int", true},
    {"a1", "motion_alarm", "int", true},
    {"c1", "capacitance_stand", "varchar", true},
    {"c2", "instrument_capacitance", "float", false},
    {"d2", "diffpressure_stand", "int", true},
    {"d3", "diffpressure_d3", "varchar", true},
    {"i0", "userips", "varchar", true},
    {"i1", "myips", "varchar", true},
    {"k0", "alarm_interval", "int", true},
    {"k1", "config_quendry", "varchar", true},
    {"l2", "mshow_unit", "int", true},
    {"l3", "liquid_low_alarm", "int", false},
    {"l5", "liquid_filter", "int", true},
    {"l6", "liquid_alarm", "varchar", true},
    {"l7", "liquid_senor_character", "int", true},
    {"l8", "senor_sampling_period", "int", true},
    {"m0", "media", "int", true},
    {"m1", "user_density", "float", true},
    {"m2", "relative_permittivity", "float", true},
    {"p2", "pressure_stand", "varchar", true},
    {"p3", "pressure_stand_full", "float", true},
    {"p4", "pressure_alarm", "varchar", true},
    {"p5", "sampling_period", "int", true},
    {"p6", "pressure_stand_middle", "float", true},
    {"p8", "pressure_mode", "int", true},
    {"p10", "out_pressure_stand", "varchar", true},
    {"p11", "out_pressure_stand_full", "float", true},
    {"p12", "out_pressure_stand_middle", "float", true},
    {"p13", "out_pressure_alarm", "varchar", true},
    {"s0", "dataup_interval", "int", true},
    {"s1", "report_punctually", "int", true},
    {"s4", "version", "varchar", true},
    {"s5", "usermenu_pwd", "int", true},
    {"s6", "makermenu_pwd", "int", true},
    {"s8", "sys_switch", "int", true},
    {"s9", "psensor_type", "int", true},
    {"t1", "temperature_sensor", "int", true},
    {"t2", "temperature_stand", "varchar", true},
    {"t4", "temperature_alarm", "varchar", true},
    {"v0", "vessel_type", "int", true},
    {"v1", "nominal_volume", "int", true},
    {"v2", "vessel_diameter", "int", true},
    {"w0", "imei", "varchar", false},
    {"w1", "comm_firmware_version", "varchar", false},
    {"w2", "ccid", "varchar", false},
    {"w4", "work_mode", "int", true},
    {"w7", "gps_switch", "int", true},
    {"w8", "myip_switch", "int", true},
    {"g1", "gps_interval", "int", true},
    {"g4", "sim_type", "int", true},
};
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
            inst.problem = "config.ini: coap_port of SERVER is not a port number from 1 to 65535: " + *text +
                           "; the relay port " + std::to_string(COAP_PORT) + " is used";
    }
    if (auto v = config.text("SERVER", "web_base_url"); v && !v->empty()) {
        inst.webBaseUrl = *v;
        while (!inst.webBaseUrl.empty() && inst.webBaseUrl.back() == '/') inst.webBaseUrl.pop_back();
    }
    if (auto v = config.text("SERVER", "ca_file")) inst.caFile = *v;
    return inst;
}

std::string getDeviceInfo_url(const Installation& inst) { return inst.webBaseUrl + getDeviceInfo_path; }
std::string geitVersionFile(const Installation& inst) { return inst.webBaseUrl + geitVersionFile_path; }
std::string postVersionUpResToCloud(const Installation& inst) {
    return inst.webBaseUrl + postVersionUpResToCloud_path;
}

}  // namespace settings
}  // namespace ostrel
