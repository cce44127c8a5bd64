// Telemetry evaluation of handleDataThread: statuses, first report, contents,
// acknowledgement states, the alarm light and the window notifications. The
// writes of one report form one store transaction.

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/Clock.h"
#include "core/ErrorLog.h"
#include "core/settings.h"
#include "processing/CalcTank.h"
#include "processing/dataParseUtil.h"
#include "processing/handleDataThread.h"
#include "store/AlarmJournal.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"
#include "store/DiskSpace.h"

namespace ostrel {

struct handleDataThread::Quantity {
    const char* confirmKey;  // the *_confirm column
    int status;              // this report's status
    Value storedStatus;      // the status stored before this report
    Value storedState;       // the acknowledgement state read at dispatch
    bool (*normal)(int);     // the quantity's normal set
    std::optional<int> newState;
};

namespace {

// Liquid height factor in cm per unit of the reed-chain reading, by sensor type.
std::optional<double> reedFactor(long long type) {
    switch (type) {
        case 2:
            return 0.01;
        case 3:
            return 0.2;
        case 4:
            return 0.15;
        default:
            return std::nullopt;
    }
}

// "Present and not 0" for the vessel values the contents need.
bool presentNonZero(const Value& v) {
    if (v.isNull()) return false;
    if (v.isText() && v.asText().find_first_not_of(" \t\r\n") == std::string::npos) return false;
    auto n = dataParseUtil::realNumber(v);
    return !n || *n != 0;
}

bool storedEquals(const Value& stored, int code) {
    auto n = dataParseUtil::wholeNumber(stored);
    return n && *n == code;
}

bool isAbnormalStored(const Value& stored, bool (*normal)(int)) {
    auto n = dataParseUtil::wholeNumber(stored);
    return n && !normal(static_cast<int>(*n));
}

struct LevelStatus {
    int status = status::NORMAL;
    bool reedChain = false;
};

// The level status by sensor type, from the level value (0 when the report has
// none) and the stored calibration; a reed chain's normal reading also gives
// the liquid height.
LevelStatus levelStatusOf(Record& record, const Record& stored, const std::string& pid) {
    const Value* levelEntry = record.find("l_sensor_val");
    const Value level = levelEntry && !levelEntry->isNull() ? *levelEntry : Value(0);
    const Value& sensorType = record.get("l_sensor_type");
    const auto type = dataParseUtil::wholeNumber(sensorType);
    LevelStatus out;
    if (type && *type == 0) {
        out.status = dataParseUtil::getDiffLiquidStatus(level, stored.get("diffpressure_stand"));
    } else if (type && *type == 1) {
        out.status =
            dataParseUtil::getCapacitanceLiquidStatus(level, stored.get("capacitance_stand"));
    } else if (type && reedFactor(*type)) {
        out.reedChain = true;
        out.status = dataParseUtil::getDryReedPipeLiquidStatus(level, sensorType);
        auto reading = dataParseUtil::realNumber(level);
        if (reading && *reading >= 0 && out.status == status::NORMAL)
            record.set("liquid_height",
                       static_cast<long long>(std::trunc(*reading * *reedFactor(*type))));
    } else {
        ErrorLog::infoLog(" " + pid + " liquid_sensor_type is wrong." + sensorType.toText() +
                          "......");
    }
    return out;
}

// The pressure status; a sensor type that is not a whole number drops the report.
int pressureStatusOf(const Record& record, const Record& stored) {
    auto pressureStatus = dataParseUtil::getPressuerStatusByVal(
        record.get("pressure"), stored.get("pressure_stand_full"), stored.get("pressure_alarm"),
        false, stored.get("psensor_type"));
    if (!pressureStatus)
        throw std::invalid_argument("psensor_type '" + stored.get("psensor_type").toText() +
                                    "' is not a whole number");
    return *pressureStatus;
}

// The over-diameter rule of the reed chains: a liquid height more than 500 mm
// above the vessel's diameter is a sensor fault.
void applyOverDiameterRule(Record& record, const Record& stored, const std::string& pid,
                           int& levelStatus) {
    const Value& diameter = stored.get("vessel_diameter");
    if (!record.contains("liquid_height") || diameter.isNull()) return;
    auto mm = dataParseUtil::realNumber(diameter);
    if (!mm) {
        OSTREL_ERROR(pid + " vessel_diameter '" + diameter.toText() +
                     "' is not a number; over-diameter rule skipped");
    } else if (static_cast<double>(record.get("liquid_height").asInt()) * 10 - *mm > 500) {
        levelStatus = status::REED_FAULT;
        record.set("percent_status", levelStatus);
    }
}

// The contents (quality, maxneedkg) and the level status they give, when the
// vessel is fully described and the level normal. False when the vessel's
// description is incomplete (the base data is then fetched again).
bool fillContents(Record& record, const Record& stored, const std::string& pid, int& levelStatus) {
    const Value& vesselType = stored.get("vessel_type");
    const Value& diameter = stored.get("vessel_diameter");
    const Value& volume = stored.get("nominal_volume");
    const Value& media = stored.get("media");
    const bool vesselComplete = !vesselType.isNull() && presentNonZero(diameter) &&
                                presentNonZero(volume) && !media.isNull();
    record.set("quality", MISSING_VALUE);
    record.set("quality_status", 0);
    record.set("maxneedkg", -1);
    if (!vesselComplete) return false;
    if (dataParseUtil::isMissing(record.get("percent")) || levelStatus != status::NORMAL)
        return true;
    const Value& time = record.get("time");
    CalcTank tank(pid, time.asInt(), vesselType, diameter, volume, media,
                  stored.get("user_density"), stored.get("liquid_alarm"), record.get("percent"));
    Record weight = tank.getWeightByPercent();
    std::string error;
    auto percentStatus = tank.getPercentStatus(&error);
    if (!percentStatus) throw std::invalid_argument(error);
    record.set("quality", weight.get("quality"));
    record.set("maxneedkg", weight.get("maxneedkg"));
    levelStatus = *percentStatus;
    record.set("percent_status", levelStatus);
    return true;
}

}  // namespace

void handleDataThread::handleO2(Record record) {
    try {
        evaluate(record);
    } catch (...) {
        OSTREL_LOG_CAUGHT(record.get("product_id").toText() + " report dropped");
    }
}

void handleDataThread::evaluate(Record& record) {
    const std::string pid = record.get("product_id").toText();
    const std::optional<Record> device = deviceDictOf(record);
    // Never destroyed: the thread may still evaluate a report while the process ends.
    static const Record& kNoRow = *new Record();
    const Record& stored = device ? *device : kNoRow;

    const LevelStatus level = levelStatusOf(record, stored, pid);
    int levelStatus = level.status;
    const int pressureStatus = pressureStatusOf(record, stored);
    // Temperature, or 132 for a model without a temperature sensor.
    const int temperatureStatus =
        hasTemperatureSensor(stored.get("product_version"), temperature_model_)
            ? dataParseUtil::getTemperatureStatusByval(record.get("temperature"),
                                                       stored.get("temperature_alarm"), false)
            : status::NO_TEMPERATURE_SENSOR;
    record.set("pressure_status", pressureStatus);
    record.set("temperature_status", temperatureStatus);
    record.set("percent_status", levelStatus);

    // Every write of the report lands together or not at all, with one commit:
    // a latest state beside acknowledgement states of another report would
    // keep the light on. The helpers start once the writes are committed.
    StoreTransaction writes;
    if (!device) {
        storeFirstReport(record, pid, writes);
        return;
    }
    if (level.reedChain) applyOverDiameterRule(record, stored, pid, levelStatus);
    const bool fetchBaseData = !fillContents(record, stored, pid, levelStatus);
    DBSqlHandle::insertHisData(record);

    std::vector<Quantity> quantities =
        acknowledgementStates(record, stored, pressureStatus, temperatureStatus, levelStatus);
    // The latest state with the acknowledgement states; a state that may have
    // been acknowledged since dispatch is guarded in the statement, so that a
    // stale 1 does not overwrite the acknowledgement.
    Record effective;
    bool guarded = false;
    const std::vector<DBSqlHandle::ConfirmWrite> confirms =
        confirmWrites(quantities, effective, guarded);
    DBSqlHandle::updateRealtimeData(record, &confirms);
    if (guarded) readGuardedStates(pid, quantities, effective);
    journalReport(pid, record, stored);

    // An unacknowledged alarm switches the light on and asks for a pop-up.
    bool alarming = false;
    for (const Quantity& q : quantities)
        if (storedEquals(effective.get(q.confirmKey), 1)) alarming = true;
    const bool lightOff = !alarming && lastAlarmEnded(pid, quantities);

    if (!writes.commit()) {
        // A full disk is logged once a minute by the store and kept for retry.
        if (!storeDiskFull()) OSTREL_ERROR(pid + " report not stored; nothing of it was written");
        return;
    }
    if (fetchBaseData) fetchBaseDataInBackground(pid);
    // The window hears of every report; an alarm also turns the light on.
    notifyInBackground(pid, 0);
    if (alarming) {
        if (commandQueue_) commandQueue_->put(Record{{"alarm", 1}});
        notifyInBackground(pid, 1);
        return;
    }
    if (lightOff && commandQueue_) commandQueue_->put(Record{{"alarm", 0}});
}

void handleDataThread::storeFirstReport(Record& record, const std::string& pid,
                                        StoreTransaction& writes) {
    record.set("quality", MISSING_VALUE);
    record.set("quality_status", 0);
    DBSqlHandle::insertHisData(record);
    DBSqlHandle::insertRealtimeData(record);
    if (!writes.commit()) {
        // A full disk is logged once a minute by the store and kept for retry.
        if (!storeDiskFull())
            OSTREL_ERROR(pid + " first report not stored; nothing of it was written");
        return;
    }
    fetchBaseDataInBackground(pid);
    notifyInBackground(pid, 0);
}

std::vector<handleDataThread::Quantity> handleDataThread::acknowledgementStates(
    Record& record, const Record& stored, int pressureStatus, int temperatureStatus,
    int levelStatus) {
    std::vector<Quantity> quantities = {
        {"pressure_confirm", pressureStatus, stored.get("oldp_status"),
         stored.get("pressure_confirm"), status::pressureOrLevelNormal, std::nullopt},
        {"temperature_confirm", temperatureStatus, stored.get("oldt_status"),
         stored.get("temperature_confirm"), status::temperatureNormal, std::nullopt},
        {"percent_confirm", levelStatus, stored.get("oldl_status"), stored.get("percent_confirm"),
         status::pressureOrLevelNormal, std::nullopt},
    };
    for (Quantity& q : quantities) {
        if (q.normal(q.status))
            q.newState = 0;
        else if (!(storedEquals(q.storedStatus, q.status) && storedEquals(q.storedState, 2)))
            q.newState = 1;
        if (q.newState) record.set(q.confirmKey, *q.newState);
    }
    return quantities;
}

bool handleDataThread::lastAlarmEnded(const std::string& pid,
                                      const std::vector<Quantity>& quantities) {
    bool cleared = false;
    for (const Quantity& q : quantities)
        if (q.normal(q.status) && isAbnormalStored(q.storedStatus, q.normal) &&
            storedEquals(q.storedState, 1))
            cleared = true;
    if (!cleared) return false;
    // The count runs inside the transaction, after this instrument's own update.
    const std::optional<int64_t> open = DBSqlHandle::unacknowledgedAlarmCount();
    if (!open) {
        OSTREL_ERROR(pid + " open alarms could not be counted; alarm light left as it is");
        return false;
    }
    return *open == 0;
}

void handleDataThread::journalReport(const std::string& productId, const Record& record,
                                     const Record& stored) {
    const int level = static_cast<int>(record.get("percent_status").asInt());
    const int pressure = static_cast<int>(record.get("pressure_status").asInt());
    const int temperature = static_cast<int>(record.get("temperature_status").asInt());
    const Value& time = record.get("time");
    AlarmJournal::recordReport(
        productId, time.isInt() ? time.asInt() : Clock::instance().nowSeconds(),
        {{AlarmJournal::kPressure, pressure, status::pressureOrLevelNormal(pressure),
          record.get("pressure"), stored.get("pressure_alarm")},
         {AlarmJournal::kLevel, level, status::pressureOrLevelNormal(level), record.get("percent"),
          stored.get("liquid_alarm")},
         {AlarmJournal::kTemperature, temperature, status::temperatureNormal(temperature),
          record.get("temperature"), stored.get("temperature_alarm")}});
}

std::vector<DBSqlHandle::ConfirmWrite> handleDataThread::confirmWrites(
    const std::vector<Quantity>& quantities, Record& effective, bool& guarded) {
    std::vector<DBSqlHandle::ConfirmWrite> writes;
    for (const Quantity& q : quantities) {
        if (!q.newState) continue;
        effective.set(q.confirmKey, *q.newState);
        DBSqlHandle::ConfirmWrite w{q.confirmKey, *q.newState, std::nullopt};
        if (*q.newState == 1 && storedEquals(q.storedStatus, q.status)) {
            // The same status as stored: the operator may have acknowledged it
            // since dispatch, so 1 only over the state read then. A new
            // abnormal status alarms whatever was acknowledged for the old one.
            w.onlyOver = q.storedState;
            guarded = true;
        }
        writes.push_back(std::move(w));
    }
    return writes;
}

void handleDataThread::readGuardedStates(const std::string& productId,
                                         const std::vector<Quantity>& quantities,
                                         Record& effective) {
    const std::optional<Record> now = DBSqlHandle::confirmStates(productId);
    if (!now) return;
    // A state the console changed in the meantime is the one that counts.
    for (const Quantity& q : quantities)
        if (q.newState) effective.set(q.confirmKey, now->get(q.confirmKey));
}

}  // namespace ostrel
