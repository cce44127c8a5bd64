#include "console/AlarmSetItem.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <exception>
#include <optional>
#include <stdexcept>

#include "core/ErrorLog.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {

struct QuantityInfo {
    const char* name;  // for the operator's messages
    const char* unit;
    const char* range;  // the editor range as the operator reads it
    const char* column;
    const char* waitKey;
    const char* uri;
    const char* currentHeader;
    const char* pendingHeader;
    double low;  // editor range
    double high;
    bool whole;  // whole numbers only
};

const QuantityInfo kQuantities[AlarmSetItem::QUANTITY_COUNT] = {
    {"液位", "%", "0~100", "liquid_alarm", "liquid_wait_alarm", "l6", "液位当前报警值(%)",
     "液位待生效报警值(%)", 0, 100, true},
    {"压力", "MPa", "0.0~35.0", "pressure_alarm", "pressure_wait_alarm", "p4",
     "压力当前报警值(MPa)", "压力待生效报警值(MPa)", 0.0, 35.0, false},
    {"温度", "℃", "-200~80", "temperature_alarm", "temperature_wait_alarm", "t4",
     "温度当前报警值(℃)", "温度待生效报警值(℃)", -200, 80, true},
};

constexpr int kEditorWidth = 140;
constexpr int kEditorMinWidth = 70;

// The highest temperature limit the instruments take.
constexpr long long kTemperatureCap = 80;

QString textOf(const Value& v) { return QString::fromStdString(v.toText()); }

// The text in which the instrument reports a pressure limit back: a single,
// rounded to six places, in the shared value-text form ("1" -> "1.0").
QString reportedPressureText(double typed) {
    return QString::fromStdString(
        formatDouble(roundPlaces(widenFloat(static_cast<float>(typed)), 6)));
}

}  // namespace

AlarmSetItem::AlarmSetItem(const Record& row, QWidget* parent) : QWidget(parent) {
    try {
        build(row);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

const char* AlarmSetItem::columnOf(Quantity q) { return kQuantities[q].column; }
const char* AlarmSetItem::waitKeyOf(Quantity q) { return kQuantities[q].waitKey; }
const char* AlarmSetItem::uriOf(Quantity q) { return kQuantities[q].uri; }

std::pair<QString, QString> AlarmSetItem::splitLimits(const QString& text) {
    const int first = text.indexOf(QLatin1Char(','));
    if (first < 0) return {};
    const int second = text.indexOf(QLatin1Char(','), first + 1);
    const QString low = text.left(first);
    const QString high = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
    return {low, high};
}

void AlarmSetItem::build(const Record& row) {
    product_id_ = row.get("product_id").toText();
    const QString name = textOf(row.get("device_name")).trimmed();
    if (!name.isEmpty()) device_name_ = name;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 5, 10, 5);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    auto* nameLabel = new QLabel(device_name_, this);
    nameLabel->setObjectName(QStringLiteral("alarm_set_device_name"));
    nameLabel->setMinimumWidth(150);
    nameLabel->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;"));
    grid->addWidget(nameLabel, 0, 0);

    auto* idLabel = new QLabel(QString::fromStdString(product_id_), this);
    idLabel->setObjectName(QStringLiteral("alarm_set_product_id"));
    idLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Column 0 under the name, beside both limit rows.
    grid->addWidget(idLabel, 1, 0, 2, 1);

    for (int i = 0; i < QUANTITY_COUNT; ++i) {
        const QuantityInfo& info = kQuantities[i];
        const int col = 1 + 2 * i;

        auto* currentHeader = new QLabel(QString::fromUtf8(info.currentHeader), this);
        currentHeader->setMinimumWidth(120);
        currentHeader->setStyleSheet(QStringLiteral("color:#1bb8ce;"));
        grid->addWidget(currentHeader, 0, col);
        auto* pendingHeader = new QLabel(QString::fromUtf8(info.pendingHeader), this);
        pendingHeader->setStyleSheet(QStringLiteral("color:#1bb8ce;"));
        // On narrow screens a header takes two lines instead of being cut off.
        currentHeader->setWordWrap(true);
        pendingHeader->setWordWrap(true);
        grid->addWidget(pendingHeader, 0, col + 1);

        const auto current = splitLimits(textOf(row.get(info.column)));
        current_low_[i] = current.first;
        current_high_[i] = current.second;
        low_label_[i] = new QLabel(QStringLiteral("低报警 ≤") + current.first, this);
        high_label_[i] = new QLabel(QStringLiteral("高报警 ≥") + current.second, this);
        grid->addWidget(low_label_[i], 1, col);
        grid->addWidget(high_label_[i], 2, col);

        QValidator* validator = nullptr;
        if (info.whole) {
            validator =
                new QIntValidator(static_cast<int>(info.low), static_cast<int>(info.high), this);
        } else {
            auto* dv = new QDoubleValidator(info.low, info.high, 1, this);
            dv->setNotation(QDoubleValidator::StandardNotation);
            validator = dv;
        }
        validator->setLocale(QLocale::c());

        const auto pending = splitLimits(textOf(row.get(info.waitKey)));
        low_edit_[i] = new QLineEdit(pending.first, this);
        high_edit_[i] = new QLineEdit(pending.second, this);
        const QString base = QString::fromLatin1(info.column);
        low_edit_[i]->setObjectName(base + QStringLiteral("_low"));
        high_edit_[i]->setObjectName(base + QStringLiteral("_high"));
        for (QLineEdit* e : {low_edit_[i], high_edit_[i]}) {
            e->setValidator(validator);
            // 140 px where there is room; narrower on a small desktop rather
            // than past the item's edge.
            e->setMinimumWidth(kEditorMinWidth);
            e->setMaximumWidth(kEditorWidth);
            e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            e->setStyleSheet(
                QStringLiteral("border:1px solid #cccccc;border-radius:3px;padding:2px;"));
        }
        // Aligned, so the editors' width limit does not narrow their column.
        grid->addWidget(low_edit_[i], 1, col + 1, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(high_edit_[i], 2, col + 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Even columns, so the seven line up from one item to the next.
    for (int c = 0; c < 7; ++c) grid->setColumnStretch(c, 1);
}

AlarmSetItem::Collected AlarmSetItem::collect() const {
    Collected out;
    const QString who = device_name_ == QLatin1String("-")
                            ? QString::fromStdString(product_id_)
                            : device_name_ + QLatin1Char('(') +
                                  QString::fromStdString(product_id_) + QLatin1Char(')');
    for (int i = 0; i < QUANTITY_COUNT; ++i) {
        const QuantityInfo& info = kQuantities[i];
        if (!low_edit_[i] || !high_edit_[i]) break;
        QString low = low_edit_[i]->text().trimmed();
        QString high = high_edit_[i]->text().trimmed();
        if (low.isEmpty() || high.isEmpty()) continue;

        double lowNum = 0;
        double highNum = 0;
        if (info.whole) {
            const std::optional<long long> l = parseInt(low.toStdString());
            const std::optional<long long> h = parseInt(high.toStdString());
            if (!l || !h) {
                OSTREL_ERROR("alarm limits of " + product_id_ + " for " + info.column +
                             " are not whole numbers: \"" + low.toStdString() + "\", \"" +
                             high.toStdString() + "\"");
                break;
            }
            long long hv = *h;
            // Only a limit pre-filled from the store is capped; one the operator
            // typed is refused below like any other limit out of range.
            if (i == Temperature && hv > kTemperatureCap && !high_edit_[i]->isModified()) {
                hv = kTemperatureCap;
                high = QString::number(kTemperatureCap);
            }
            lowNum = static_cast<double>(*l);
            highNum = static_cast<double>(hv);
        } else {
            const std::optional<double> l = parseDouble(low.toStdString());
            const std::optional<double> h = parseDouble(high.toStdString());
            if (!l || !h) {
                OSTREL_ERROR("alarm limits of " + product_id_ + " for " + info.column +
                             " are not numbers: \"" + low.toStdString() + "\", \"" +
                             high.toStdString() + "\"");
                break;
            }
            lowNum = *l;
            highNum = *h;
        }
        if (!(lowNum < highNum)) continue;
        if (lowNum < info.low || highNum > info.high) {
            // The editors' validators let such texts stand as unfinished input;
            // queuing nothing must not look like success to the operator.
            OSTREL_ERROR("alarm limits of " + product_id_ + " for " + info.column +
                         " outside their range: " + low.toStdString() + "," + high.toStdString());
            out.refused << who + QLatin1Char(' ') + QString::fromUtf8(info.name) +
                               QLatin1Char(' ') + low + QLatin1Char(',') + high +
                               QStringLiteral(" 超出范围 ") + QString::fromUtf8(info.range) +
                               QString::fromUtf8(info.unit) + QStringLiteral(",未下发");
            continue;
        }
        // In range only: a single cannot hold every double.
        if (!info.whole) {
            low = reportedPressureText(lowNum);
            high = reportedPressureText(highNum);
        }
        const QString val = low + QLatin1Char(',') + high;
        Record change;
        change.set("product_id", product_id_);
        change.set("col_name", std::string(info.column));
        change.set("uri", std::string(info.uri));
        change.set("val", val.toStdString());
        out.records.push_back(std::move(change));
        out.queued << who + QLatin1Char(' ') + QString::fromUtf8(info.name) + QStringLiteral(": ") +
                          val;
    }
    return out;
}

}  // namespace ostrel
