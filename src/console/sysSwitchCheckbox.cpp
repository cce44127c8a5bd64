#include "console/sysSwitchCheckbox.h"

#include <QCheckBox>
#include <QVariant>

namespace ostrel {

sysSwitchCheckbox::sysSwitchCheckbox(const QString&, long long, bool, QWidget* parent)
    : QWidget(parent) {}

long long sysSwitchCheckbox::getTotalVal() const {
    long long total = 0;
    for (const QCheckBox* box : boxes_)
        if (box->isChecked()) total += box->property("bit").toLongLong();
    return total;
}

}  // namespace ostrel
