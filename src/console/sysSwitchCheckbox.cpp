#include "console/sysSwitchCheckbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVariant>

#include <exception>
#include <string>

#include "core/ErrorLog.h"
#include "core/LiteralReader.h"

namespace ostrel {

namespace {
const char* const kBitProperty = "bit_value";
}

sysSwitchCheckbox::sysSwitchCheckbox(const QString& DictStr, long long cur_int, bool canModify,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 0, 5, 0);
    grid->setVerticalSpacing(0);
    try {
        std::string error;
        const std::optional<LiteralValue> options =
            LiteralReader::parse(DictStr.toStdString(), &error);
        if (!options) {
            OSTREL_ERROR("switch options text not readable: " + error);
            return;
        }
        if (!options->isDict()) {
            OSTREL_ERROR(std::string("switch options text is a ") +
                         LiteralValue::kindName(options->kind()) + ", not a mapping");
            return;
        }
        for (const auto& [label, bit] : options->members()) {
            if (!bit.isInt() || bit.asInt() < 0) {
                // The boxes read so far stay; the rest of the text is not trusted.
                OSTREL_ERROR("switch option \"" + label + "\" has no whole bit value");
                return;
            }
            auto* box = new QCheckBox(QString::fromStdString(label), this);
            box->setProperty(kBitProperty, QVariant::fromValue<qlonglong>(bit.asInt()));
            box->setChecked((bit.asInt() & cur_int) != 0);
            box->setEnabled(canModify);
            grid->addWidget(box, boxes_.size(), 0);
            boxes_.append(box);
        }
        complete_ = true;
    } catch (...) {
        OSTREL_LOG_CAUGHT();
    }
}

long long sysSwitchCheckbox::getTotalVal() const {
    long long total = 0;
    for (const QCheckBox* box : boxes_)
        if (box->isChecked()) total += box->property(kBitProperty).toLongLong();
    return total;
}

}  // namespace ostrel
