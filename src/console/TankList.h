#pragma once
// The tank list page: one read-only table row per instrument with its latest
// values, refilled from scratch by update_table.
// Threading: GUI thread only.

#include <QObject>

#include <cstdint>
#include <vector>

#include "core/Value.h"

class QTableWidget;

namespace ostrel {

class Main;

class TankList : public QObject {
    Q_OBJECT

public:
    static constexpr int COLUMNS = 10;

    explicit TankList(Main* main);

    // Builds the table on the main window's tank list page and fills it.
    void initUI();
    // Re-reads every instrument and creates every cell anew.
    void update_table();
    // Judges every row's offline state again from the values already read (no
    // read) and greys or clears the time cells that changed; returns how many.
    int reevaluate(int64_t nowSeconds);

    QTableWidget* table() const { return table_; }

private:
    Main* main_;
    QTableWidget* table_ = nullptr;
    struct RowTimes {
        Value interval, updated;
        bool offline = false;
    };
    std::vector<RowTimes> times_;  // per table row, as the last refresh read them
};

}  // namespace ostrel
