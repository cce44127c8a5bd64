#pragma once
// The system-switch bit set shown as one check box per switch.
// Threading: GUI thread only.

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;

namespace ostrel {

class sysSwitchCheckbox : public QWidget {
    Q_OBJECT

public:
    // `DictStr`: literal mapping of box label to bit value; `cur_int`: the bit
    // set shown ticked; boxes are disabled unless `canModify`.
    explicit sysSwitchCheckbox(const QString& DictStr, long long cur_int = 0,
                               bool canModify = false, QWidget* parent = nullptr);

    // Sum of the bit values of the ticked boxes; 0 when none is ticked.
    long long getTotalVal() const;

    const QList<QCheckBox*>& boxes() const { return boxes_; }
    // True when the whole options text was read.
    bool complete() const { return complete_; }

private:
    QList<QCheckBox*> boxes_;
    bool complete_ = false;
};

}  // namespace ostrel
