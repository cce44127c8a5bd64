#include "console/AlarmSetItem.h"

#include <QLabel>
#include <QLineEdit>

namespace ostrel {

AlarmSetItem::AlarmSetItem(const Record& row, QWidget* parent) : QWidget(parent) { build(row); }

void AlarmSetItem::build(const Record&) {}

Records AlarmSetItem::getReturnVal() const { return {}; }

std::pair<QString, QString> AlarmSetItem::splitLimits(const QString& text) {
    if (!text.contains(QLatin1Char(','))) return {};
    const QStringList parts = text.split(QLatin1Char(','));
    return {parts.value(0), parts.value(1)};
}

const char* AlarmSetItem::columnOf(Quantity q) {
    static const char* const names[] = {"liquid_alarm", "pressure_alarm", "temperature_alarm"};
    return names[q];
}

const char* AlarmSetItem::waitKeyOf(Quantity q) {
    static const char* const names[] = {"liquid_wait_alarm", "pressure_wait_alarm",
                                        "temperature_wait_alarm"};
    return names[q];
}

const char* AlarmSetItem::uriOf(Quantity q) {
    static const char* const names[] = {"l6", "p4", "t4"};
    return names[q];
}

}  // namespace ostrel
