#include "DemoFleet.h"

#include "core/Value.h"
#include "store/DBUtil.h"

namespace ostrel::demo {

namespace {

struct Instrument {
    const char* id;
    const char* name;
    int media;
    int vessel;  // 0 vertical, 1 horizontal
    double percent;
    int percentStatus;
    double pressure;
    int pressureStatus;
    double temperature;
    int temperatureStatus;
    double quality;
    int height;
    int ageSeconds;  // since the last report
    bool interval;   // has a report interval
};

const Instrument FLEET[] = {
    {"2010001", "1号LNG储罐", 0, 0, 62.5, 0, 0.652, 0, -158.3, 0, 18452.3, 231, 45, true},
    {"2010002", "2号液氮储罐", 1, 1, 48.2, 0, 0.581, 0, -190.1, 0, 9630.8, 117, 120, true},
    {"2010003", "3号液氧储罐", 3, 0, 93.4, 2, 0.702, 0, -179.6, 0, 27801.2, 341, 30, true},
    {"2010004", "4号液氩储罐", 2, 1, 55.0, 0, 1.642, 2, -182.4, 0, 15330.0, 130, 75, true},
    {"2010005", "5号二氧化碳罐", 4, 0, 40.8, 0, 1.902, 0, -20.5, 0, 8120.4, 150, 7200, true},
    {"2010006", "6号LNG储罐", 0, 1, 8.6, 1, 0.415, 0, -160.2, 0, 1204.7, 21, 60, true},
    {"2010007", "7号CNG储气罐", 8, 0, 71.3, 0, -32768, 120, -32768, 132, 3570.1, 262, 90, true},
    {"2010008", "8号液氢储罐", 7, 0, 35.9, 0, 0.356, 4, -32768, 132, 402.6, 131, 150, true},
    {"2010009", "9号LPG储罐", 9, 1, 12.0, 1, 0.803, 0, 18.4, 0, 2650.0, 30, 5400, true},
    {"2010010", "10号笑气储罐", 5, 1, 66.7, 0, 1.208, 0, -35.2, 0, 11240.5, 160, 200, true},
    {"2010011", "11号用户介质罐", 6, 0, 51.2, 0, 0.998, 0, 52.6, 2, 6012.9, 188, 15, true},
    {"2010012", "12号液氧储罐", 3, 0, 77.1, 0, 0.610, 0, -181.0, 0, 22950.0, 283, 300, false},
};

}  // namespace

bool writeDemoFleet(int64_t now) {
    bool ok = true;
    int signal = 150;
    for (const Instrument& i : FLEET) {
        signal += 7;
        const Params params{
            Value(i.id),
            Value(i.name),
            Value(i.media),
            Value(i.vessel),
            Value(i.percent),
            Value(i.percentStatus),
            Value(i.pressure),
            Value(i.pressureStatus),
            Value(i.temperature),
            Value(i.temperatureStatus),
            Value(i.quality),
            Value(0),
            Value(i.height),
            Value(signal),
            i.interval ? Value(300) : Value(),
            Value(static_cast<long long>(now - i.ageSeconds)),
            Value(static_cast<long long>(now - 86400 * 30)),
            Value(30000),
            Value(0),
            Value(0),
            Value(0),
        };
        ok =
            DBUtil::insertOrUpdateOne(
                "INSERT OR REPLACE INTO realtime_data (product_id, device_name, media, "
                "vessel_type, percent, "
                "percent_status, pressure, pressure_status, temperature, temperature_status, "
                "quality, "
                "quality_status, liquid_height, signal, dataup_interval, update_time, create_time, "
                "nominal_volume, pressure_confirm, temperature_confirm, percent_confirm) "
                "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                params) &&
            ok;
    }
    return ok;
}

}  // namespace ostrel::demo
