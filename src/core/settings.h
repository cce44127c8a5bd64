#pragma once
// Fixed values of the system and the parameter table.
// Threading: read-only data, any thread.

#include <optional>
#include <string>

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
inline constexpr const char* BUILD_VERSION = "2.1.0.0";
// The title under which the main window is found by window messages.
inline constexpr const char* WINDOW_TITLE = "Ostrel-Cloud";

// Medium densities in kg per litre by medium code (see CalcTank).
extern const double MEDIA_DENSITY[10];

struct ParamInfo {
    const char* uri;
    const char* column;  // column of realtime_data
    const char* type;    // "int", "float" or "varchar"
    bool decoded;        // instruments' reports of it have a decoder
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
