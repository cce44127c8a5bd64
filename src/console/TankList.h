#pragma once
// The tank list page: one read-only table row per instrument with its latest
// values, refilled from scratch by update_table.
// Threading: GUI thread only.

#include <QObject>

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

    QTableWidget* table() const { return table_; }

private:
    Main* main_;
    QTableWidget* table_ = nullptr;
};

}  // namespace ostrel
