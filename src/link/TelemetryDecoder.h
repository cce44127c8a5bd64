#pragma once
// The telemetry payload (44 bytes: the 40 on the line and the receive time)
// turned into the measurement record.
// Threading: pure function, any thread.

#include <QByteArray>

#include <string>

#include "core/Value.h"

namespace ostrel {

class TelemetryDecoder {
public:
    // The raw value that marks a missing reading.
    static constexpr int MISSING = -32768;

    // Builds the measurement record (keys in payload order, then `uri` "o2").
    // False, with the reason, when the payload is not 44 bytes.
    static bool decode(const QByteArray& payload, Record& out, std::string* error);

    // `l_sensor_val` for a level sensor type and raw reading; null when the
    // type has no scale (the key is then left out).
    static Value levelSensorValue(int sensorType, int raw);
};

}  // namespace ostrel
