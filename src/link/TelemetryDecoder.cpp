#include "link/TelemetryDecoder.h"

#include "core/ProductId.h"
#include "core/ValueText.h"
#include "link/GatewayProtocol.h"

namespace ostrel {

using namespace gateway;

namespace {
// A scaled reading rounded to `places`, the missing mark kept unscaled.
Value scaled(int raw, double divisor, int places) {
    if (raw == TelemetryDecoder::MISSING) return Value(TelemetryDecoder::MISSING);
    return Value(roundPlaces(raw / divisor, places));
}
}  // namespace

Value TelemetryDecoder::levelSensorValue(int sensorType, int raw) {
    if (raw == MISSING) return Value(MISSING);
    switch (sensorType) {
        case 0:
        case 1:
            return Value(raw * 0.1);  // differential pressure, capacitance: unrounded
        case 2:
        case 3:
            return Value(raw * 10);  // reed chains counting in tens
        case 4:
            return Value(raw);
        default:
            return Value();
    }
}

bool TelemetryDecoder::decode(const QByteArray& payload, Record& out, std::string* error) {
    if (payload.size() != TELEMETRY_PAYLOAD_SIZE) {
        if (error)
            *error = "telemetry payload of " + std::to_string(payload.size()) + " bytes, " +
                     std::to_string(TELEMETRY_PAYLOAD_SIZE) + " expected";
        return false;
    }
    Record r;
    r.set("product_id", productIdOf(readU32(payload, 0)));
    const int sensorType = byteAt(payload, 5);
    r.set("l_sensor_type", sensorType);
    Value level = levelSensorValue(sensorType, readI16(payload, 6));
    if (!level.isNull()) r.set("l_sensor_val", std::move(level));
    r.set("percent", scaled(readI16(payload, 8), 10.0, 1));
    r.set("pressure", scaled(readI16(payload, 10), 1000.0, 3));
    r.set("temperature", scaled(readI16(payload, 12), 10.0, 1));
    r.set("acceleration_xyz", std::to_string(static_cast<int8_t>(byteAt(payload, 14))) + "," +
                                  std::to_string(static_cast<int8_t>(byteAt(payload, 15))) + "," +
                                  std::to_string(static_cast<int8_t>(byteAt(payload, 16))));
    r.set("cnt", static_cast<int>(readU16(payload, 17)));
    r.set("lng", formatDouble(readDouble(payload, 19)));
    r.set("lat", formatDouble(readDouble(payload, 27)));
    r.set("speed", widenFloat(readFloat(payload, 35)));
    r.set("signal", static_cast<int>(byteAt(payload, 39)));
    r.set("time", static_cast<long long>(readU32(payload, 40)));
    r.set("uri", "o2");
    out = std::move(r);
    return true;
}

}  // namespace ostrel
