#pragma once
// The tab "配置记录" beside the alarm history: the configuration changes of
// the configuration log (queued here or by the cloud, sent, confirmed,
// withdrawn) with the old and the new value, by tank and time window, paged
// newest first. Read-only.
// Threading: GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/Value.h"
#include "store/AlarmJournal.h"

class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ostrel {

class Main;
class Page_Obj;

class ConfigRecords : public QObject {
    Q_OBJECT
public:
    ConfigRecords(Main* main, QWidget* page);

    void initUI();
    void search_sub_btn();
    void cancel_sub_btn();
    void reload_tanks();
    void page_controller(const QStringList& payload);
    bool export_data();

    static const QStringList& header();
    static QStringList row_texts(const Record& row);
    // "待下发", "已下发", "已确认", "已撤销", "云端已关闭".
    static QString status_text(const Record& row);

    ConfigLogFilter filter;

    QComboBox* tank_box = nullptr;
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
