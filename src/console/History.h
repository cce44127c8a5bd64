#pragma once
// The device history dialog: one instrument's records in a time window,
// paged and exported to the desktop.
// Threading: GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "core/Value.h"
#include "store/SQLConn.h"

class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace ostrel {

class Main;
class Page_Obj;
class TrendChart;

class History : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog and reads the last 30 days; the caller runs it modally.
    History(Main* main, const QString& product_id);

    // "查询": reads the editors, page 1, replaces the pager.
    void search_sub_btn();
    // "取消": resets the editors, then queries.
    void cancel_sub_btn();
    // Paging with the editors' texts at that moment.
    void page_controller(const QStringList& payload);
    // "导出": reads the editors and exports every record in the range.
    void export_sub_btn();
    // Fills the table from device_history_list rows.
    void update_table(const Records& rows);
    // The success dialog "消息".
    void open_success(const QString& message);
    // Reads the trend chart's samples for the last query's window when the
    // chart tab is shown and the window changed since.
    void refresh_chart();
    // "保存图片": the chart as PNG into the desktop folder, beside the exports.
    void save_chart();

    // The six table texts of one history row.
    static QStringList row_texts(const Record& row);
    // True once the initial read succeeded and the layout is installed.
    bool built() const { return grid_ != nullptr; }

    QString product_id;
    QString start_time;
    QString end_time;
    // The instrument's name as stored (empty when none).
    QString device_name;

    QLabel* id_label = nullptr;
    QLabel* name_label = nullptr;
    QPushButton* close_btn = nullptr;
    QDateTimeEdit* start_date = nullptr;
    QDateTimeEdit* end_date = nullptr;
    QPushButton* search_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QTableWidget* table = nullptr;
    QTabWidget* views = nullptr;
    TrendChart* chart = nullptr;
    Page_Obj* page_object = nullptr;

private:
    void build(const DeviceHistoryResult& first);
    // Reads the editors' texts into start_time and end_time.
    void read_editors();
    std::optional<DeviceHistoryResult> read(const Value& page);
    void replace_pager(int total);

    Main* main_;
    QString base_dir_;
    QGridLayout* grid_ = nullptr;
    bool chart_stale_ = true;
};

}  // namespace ostrel
