#pragma once
// The alarm journal tab "报警记录" beside the alarm history: one row per alarm
// with its raised, acknowledged, closed and cleared times, filtered by time
// window, tank, kind and "未恢复", paged newest first and exported to the desktop.
// Threading: GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "core/Value.h"
#include "export/XlsWriter.h"
#include "store/AlarmJournal.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ostrel {

class Main;
class Page_Obj;

class AlarmRecords : public QObject {
    Q_OBJECT
public:
    AlarmRecords(Main* main, QWidget* page);

    // Lays out the tab on its page widget and reads page 1.
    void initUI();
    // "搜索": takes the filters as the search state, reads page 1, replaces the pager.
    void search_sub_btn();
    // "取消": every filter back to its start (all tanks, all kinds, last month), then searches.
    void cancel_sub_btn();
    // Refills the tank list (keeping the choice when the tank is still there).
    void reload_tanks();
    void page_controller(const QStringList& payload);
    // Writes every alarm of the search state to the desktop; true when written.
    bool export_data();

    static const QStringList& header();
    // The texts of one journal row as the table shows them, at `now`.
    static QStringList row_texts(const Record& row, int64_t now);
    // The export's cells: the value column as a number cell when it shows a number.
    static std::vector<XlsCell> row_cells(const Record& row, int64_t now);
    // Texts of the kinds and statuses.
    static QString kind_text(const Value& quantity);
    static QString status_text(const Record& row);
    static QString value_text(const Record& row);
    static QString limit_text(const Record& row);
    static QString duration_text(int64_t seconds);

    // Search state of the last search.
    JournalFilter filter;

    QComboBox* tank_box = nullptr;
    QComboBox* kind_box = nullptr;
    QCheckBox* open_only = nullptr;
    QDateTimeEdit* start_date = nullptr;
    QDateTimeEdit* end_date = nullptr;
    QPushButton* search_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QTableWidget* table = nullptr;
    QWidget* page_block = nullptr;
    Page_Obj* page_object = nullptr;

private:
    std::optional<JournalPage> read(const Value& page);
    void update_table(const JournalPage& result);
    void replace_pager(int total);

    Main* main_;
    QWidget* page_;
    QString base_dir_;
};

}  // namespace ostrel
