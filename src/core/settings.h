#pragma once
// Fixed values of the system and the parameter table.
// Threading: read-only data, any thread.

#include <optional>
#include <string>

#include "ostrel_version.h"

namespace ostrel {
class Config;

namespace settings {

inline constexpr const char* db_file_path = "/bin/data.db";
inline constexpr const char* COAP_HOST = "127.0.0.1";
inline constexpr int COAP_PORT = 5683;
inline constexpr const char* WEB_BASE_URL = "https://127.0.0.1:8443";
inline constexpr const char* getDeviceInfo_path = "/repeaterapp/getinfobyid";
inline constexpr const char* geitVersionFile_path = "/repeaterapp/getupfileurl";
inline constexpr const char* postVersionUpResToCloud_path = "/repeaterapp/postupres";
inline constexpr int FIX_NUMBER = 3;
inline constexpr int CONFIG_NUMBER = 6;

inline constexpr const char* save_file = "./log/data.log";
inline constexpr const char* time_unit = "D";
inline constexpr int interval = 7;
inline constexpr const char* error_save_file = "./log/error.log";
inline constexpr const char* error_time_unit = "D";
inline constexpr int error_interval = 60;
inline constexpr const char* macHex = "000000000000";
inline constexpr const char* INIT_DATE = "2000-01-01";

// The build version written to the traffic log at every start.
inline constexpr const char* BUILD_VERSION = OSTREL_VERSION;
// The title under which the main window is found by window messages.
inline constexpr const char* WINDOW_TITLE = "Ostrel-Cloud";

// Medium densities in kg per litre by medium code (see CalcTank).
extern const double MEDIA_DENSITY[10];

// The parameter table: the one description of every instrument parameter.
// `uriTocolnameDict`, the gateway link's report decoders (`put_a0` ... and
// `post_i0`, named and laid out by these rows) and the downlink layouts are all
// made from it; a new parameter is one row here (and its definition row in
// store/sysinfo_coap.sql). Each row is one of
//   PUT(uri, column, type, report, count, places, val, downlink)  reported by PUT
//   POST(uri, column, type, report, count, places, val, downlink) reported by POST
//   NONE(uri, column, type, downlink)                              never decoded
// column, type: the realtime_data column and its type ("int", "float", "varchar").
// report, count: the field each reported value takes after the device number
//   and how many follow: U8, U16, U32, I16 (big-endian), Single (IEEE single),
//   Text (all remaining bytes; the part before the first ","), Text27 (a 27-byte
//   field, its zero padding dropped).
// places: decimals a Single is rounded to; UNROUNDED keeps it as reported.
// val: Number (a lone value stays a number), Text (a lone value as its text,
//   several joined by ","), Limits (as Text, a low and a high limit).
// downlink: how a pending change is packed. "B", "H", "I", "f" name one
//   unsigned 8/16/32-bit value or a single; such a code is taken from the
//   installed definition (`pack_code` of sysinfo_coap), which a test holds equal
//   to this one. "<n><code>" is n values of that code ("h" signed 16-bit), "s" a
//   text, "<n>s" a text of at most n bytes, "" the uri field alone.
// clang-format off
#define OSTREL_PARAMETERS(PUT, POST, NONE)                                                    \
    PUT(a0,  "motion_switch",             "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(a1,  "motion_alarm",              "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(c1,  "capacitance_stand",         "varchar", Single, 3, 1,             Text,   "3f")  \
    NONE(c2, "instrument_capacitance",    "float",                                     "f")   \
    PUT(d2,  "diffpressure_stand",        "int",     Single, 1, UNROUNDED,     Number, "f")   \
    PUT(d3,  "diffpressure_d3",           "varchar", Single, 5, FIX_NUMBER,    Text,   "5f")  \
    POST(i0, "userips",                   "varchar", U8,     1, UNROUNDED,     Number, "s")   \
    PUT(i1,  "myips",                     "varchar", Text,   1, UNROUNDED,     Text,   "s")   \
    PUT(k0,  "alarm_interval",            "int",     U16,    1, UNROUNDED,     Number, "H")   \
    PUT(k1,  "config_quendry",            "varchar", Text27, 1, UNROUNDED,     Text,   "27s") \
    PUT(l2,  "mshow_unit",                "int",     U8,     1, UNROUNDED,     Number, "B")   \
    NONE(l3, "liquid_low_alarm",          "int",                                       "B")   \
    PUT(l5,  "liquid_filter",             "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(l6,  "liquid_alarm",              "varchar", U8,     2, UNROUNDED,     Limits, "2B")  \
    PUT(l7,  "liquid_senor_character",    "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(l8,  "senor_sampling_period",     "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(m0,  "media",                     "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(m1,  "user_density",              "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(m2,  "relative_permittivity",     "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(p2,  "pressure_stand",            "varchar", U16,    3, UNROUNDED,     Text,   "3H")  \
    PUT(p3,  "pressure_stand_full",       "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(p4,  "pressure_alarm",            "varchar", Single, 2, CONFIG_NUMBER, Limits, "2f")  \
    PUT(p5,  "sampling_period",           "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(p6,  "pressure_stand_middle",     "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(p8,  "pressure_mode",             "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(p10, "out_pressure_stand",        "varchar", U16,    3, UNROUNDED,     Text,   "3H")  \
    PUT(p11, "out_pressure_stand_full",   "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(p12, "out_pressure_stand_middle", "float",   Single, 1, CONFIG_NUMBER, Text,   "f")   \
    PUT(p13, "out_pressure_alarm",        "varchar", Single, 2, CONFIG_NUMBER, Limits, "2f")  \
    PUT(s0,  "dataup_interval",           "int",     U16,    1, UNROUNDED,     Number, "H")   \
    PUT(s1,  "report_punctually",         "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(s4,  "version",                   "varchar", Text,   1, UNROUNDED,     Text,   "")    \
    PUT(s5,  "usermenu_pwd",              "int",     U16,    1, UNROUNDED,     Number, "H")   \
    PUT(s6,  "makermenu_pwd",             "int",     U16,    1, UNROUNDED,     Number, "H")   \
    PUT(s8,  "sys_switch",                "int",     U32,    1, UNROUNDED,     Number, "I")   \
    PUT(s9,  "psensor_type",              "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(t1,  "temperature_sensor",        "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(t2,  "temperature_stand",         "varchar", U16,    4, UNROUNDED,     Text,   "4H")  \
    PUT(t4,  "temperature_alarm",         "varchar", I16,    2, UNROUNDED,     Limits, "2h")  \
    PUT(v0,  "vessel_type",               "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(v1,  "nominal_volume",            "int",     U32,    1, UNROUNDED,     Number, "I")   \
    PUT(v2,  "vessel_diameter",           "int",     U32,    1, UNROUNDED,     Number, "I")   \
    NONE(w0, "imei",                      "varchar",                                   "")    \
    NONE(w1, "comm_firmware_version",     "varchar",                                   "")    \
    NONE(w2, "ccid",                      "varchar",                                   "")    \
    PUT(w4,  "work_mode",                 "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(w7,  "gps_switch",                "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(w8,  "myip_switch",               "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(g1,  "gps_interval",              "int",     U8,     1, UNROUNDED,     Number, "B")   \
    PUT(g4,  "sim_type",                  "int",     U8,     1, UNROUNDED,     Number, "B")
// clang-format on

// Decimals of a reported single that is kept as reported.
inline constexpr int UNROUNDED = -1;

enum class Request { None, Put, Post };
enum class ReportField { None, U8, U16, U32, I16, Single, Text, Text27 };
enum class ValueForm { Number, Text, Limits };

// One row of the parameter table.
struct ParamInfo {
    const char* uri;
    const char* column;    // column of realtime_data
    const char* type;      // "int", "float" or "varchar"
    bool decoded;          // instruments' reports of it have a decoder
    Request request;       // the report's request; None without a decoder
    ReportField report;    // the field of each reported value
    int count;             // reported values after the device number
    int places;            // decimals a reported single is rounded to, or UNROUNDED
    ValueForm val;         // what the record's `val` is
    const char* downlink;  // pack code of a pending change (see the table)
};

// uriTocolnameDict: the parameter table, looked up by uri only.
const ParamInfo* uriTocolnameDict(const std::string& uri);
// The same table looked up by column name.
const ParamInfo* paramByColumn(const std::string& column);
// Every entry (tests and tools only; nothing in the system iterates it).
const ParamInfo* paramTable(size_t* count);

// Installation settings from [SERVER] of config.ini, each optional.
struct Installation {
    std::string coapHost = COAP_HOST;
    int coapPort = COAP_PORT;
    std::string webBaseUrl = WEB_BASE_URL;
    std::string caFile;  // absolute, or relative to the base directory; empty for none
    // A setting that could not be used, and what was used instead; the caller logs it.
    std::optional<std::string> problem;
};
Installation installation(const Config& config);

// The web service addresses: the installation's base address and the path.
std::string getDeviceInfo_url(const Installation& inst);
std::string geitVersionFile(const Installation& inst);
std::string postVersionUpResToCloud(const Installation& inst);

}  // namespace settings
}  // namespace ostrel
