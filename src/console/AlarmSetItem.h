#pragma once
// One instrument's alarm-limit editor on the alarm settings page: current and
// pending low/high limits of level, pressure and temperature.
// Threading: GUI thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <string>
#include <utility>

#include "core/Value.h"

class QLabel;
class QLineEdit;

namespace ostrel {

class AlarmSetItem : public QWidget {
    Q_OBJECT

public:
    enum Quantity { Level = 0, Pressure = 1, Temperature = 2 };
    static constexpr int QUANTITY_COUNT = 3;

    // `row`: the instrument's realtime_data row plus liquid_wait_alarm,
    // pressure_wait_alarm and temperature_wait_alarm (pending pair text or null).
    explicit AlarmSetItem(const Record& row, QWidget* parent = nullptr);

    // What one item offers for queuing: the change records with one line per
    // record for the operator ("罐A(20101) 液位: 10,90"), and one line per pair
    // refused because a limit lies outside the quantity's range.
    struct Collected {
        Records records;
        QStringList queued;
        QStringList refused;
    };

    // The change records of every complete, ordered pair of editor texts, in
    // the order level, pressure, temperature. A text that is not a number ends
    // the collection (logged); the records made before it are returned. A pair
    // outside its range is refused whole (logged and named in `refused`); only
    // a high temperature pre-filled from the store, not typed, is capped at 80.
    Collected collect() const;
    Records getReturnVal() const { return collect().records; }

    // Low and high of a limit pair text: the parts before the first comma and
    // between the first and second comma (or the end); both empty without a comma.
    static std::pair<QString, QString> splitLimits(const QString& text);

    // The quantity's names: realtime_data column, pending-pair key, uri.
    static const char* columnOf(Quantity q);
    static const char* waitKeyOf(Quantity q);
    static const char* uriOf(Quantity q);

    const std::string& productId() const { return product_id_; }
    const QString& deviceName() const { return device_name_; }
    QLineEdit* lowEditor(Quantity q) const { return low_edit_[q]; }
    QLineEdit* highEditor(Quantity q) const { return high_edit_[q]; }
    QLabel* currentLowLabel(Quantity q) const { return low_label_[q]; }
    QLabel* currentHighLabel(Quantity q) const { return high_label_[q]; }

private:
    void build(const Record& row);

    std::string product_id_;
    QString device_name_ = QStringLiteral("-");
    std::array<QString, QUANTITY_COUNT> current_low_, current_high_;
    std::array<QLabel*, QUANTITY_COUNT> low_label_{}, high_label_{};
    std::array<QLineEdit*, QUANTITY_COUNT> low_edit_{}, high_edit_{};
};

}  // namespace ostrel
