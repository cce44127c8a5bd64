#pragma once
// The alarm history page: past records with an abnormal level or pressure,
// searched by text and time window, paged and exported to the desktop.
// Threading: GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/Value.h"
#include "store/SQLConn.h"

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace ostrel {

class Main;
class Page_Obj;

class AlarmHistory : public QObject {
    Q_OBJECT
public:
    explicit AlarmHistory(Main* main);

    // Lays out the main window's alarm history page and reads page 1.
    void initUI();
    // "搜索": stores the editors' texts as the search state, reads page 1, replaces the pager.
    void search_sub_btn();
    // "取消": resets the editors and the search text, then searches.
    void cancel_sub_btn();
    // The main window shows the page: the same reset as "取消".
    void reset_search();
    // Paging with the stored search state.
    void page_controller(const QStringList& payload);
    // "导出数据": exports with the stored search state.
    void export_data_btn();
    // Writes every match to the desktop; true when the file was written.
    bool export_data(const QString& search_data, const QString& start_time,
                     const QString& end_time);
    // Fills the table from a device_alarm_list result.
    void update_table(const DeviceAlarmResult& result);
    // The success dialog "消息".
    void open_success(const QString& message);

    // The eight texts of one alarm row, as the table and the export show them.
    static QStringList row_texts(const Record& row);

    // Search state of the last search.
    QString search_data;
    QString start_time;
    QString end_time;

    QLineEdit* select_input = nullptr;
    QDateTimeEdit* start_date = nullptr;
    QDateTimeEdit* end_date = nullptr;
    QPushButton* search_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QTableWidget* table = nullptr;
    QWidget* page_block = nullptr;
    Page_Obj* page_object = nullptr;

private:
    // Reads one page with the stored search state; nothing (logged) on failure.
    std::optional<DeviceAlarmResult> read(const Value& page);
    // Throws the pager away and builds one for `total` pages.
    void replace_pager(int total);

    Main* main_;
    QString base_dir_;
};

}  // namespace ostrel
