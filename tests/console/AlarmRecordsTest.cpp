// The record tabs beside the alarm history: the alarm journal's table, filters,
// paging and export (read back with libfreexl), the configuration log's tab
// and export, the exports' streamed files against the in-memory writer's, the
// pop-up's buttons as journal entries, and the tabs themselves.

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QtTest>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "BoxCapture.h"
#include "ConsoleFixture.h"
#include "HistoryFixture.h"
#include "XlsReadBack.h"
#include "console/Alarm.h"
#include "console/AlarmHistory.h"
#include "console/AlarmRecords.h"
#include "console/ConfigRecords.h"
#include "console/Main.h"
#include "console/Page_Obj.h"
#include "console/RecordTabs.h"
#include "console/SheetExport.h"
#include "core/Clock.h"
#include "export/XlsWriter.h"
#include "link/LinkState.h"
#include "store/AlarmJournal.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using ostrel::test::BoxCapture;
using ostrel::test::ConsoleFixture;
using ostrel::test::TempHome;

namespace {

constexpr int64_t NOW = ConsoleFixture::NOW;
const Value N;

QString timeText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList rowOf(const QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

std::vector<std::string> utf8(const QStringList& cells) {
    std::vector<std::string> out;
    for (const QString& c : cells) out.push_back(c.toStdString());
    return out;
}

// Runs a set-up script on the file (generated rows), or fails the test.
void runScript(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) QFAIL("the database does not open");
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string why = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) QFAIL(why.c_str());
}

// `rows` journal entries of every kind over the last four weeks, newest
// first by raised time, two at a time in the same second.
std::string journalScript(int rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows - 1) +
           ") "
           "INSERT INTO alarm_event (product_id, quantity, status, value, alarm_limit, "
           "raised_time, ack_time, close_time, cleared_time) "
           "SELECT CASE WHEN i % 6 = 5 THEN '' ELSE 201 + i % 3 END, "
           "CASE i % 6 WHEN 0 THEN 'pressure' WHEN 1 THEN 'level' WHEN 2 THEN 'temperature' "
           "WHEN 3 THEN 'pressure' WHEN 4 THEN 'offline' ELSE 'gateway' END, "
           "CASE WHEN i % 6 >= 4 THEN NULL WHEN i % 7 = 0 THEN 120 ELSE 1 + i % 2 END, "
           "CASE i % 6 WHEN 0 THEN 0.5 + (i % 100) * 0.0137 WHEN 1 THEN (i % 100) * 1.01 "
           "WHEN 2 THEN -20 + i % 60 WHEN 3 THEN -32768 WHEN 4 THEN 900 + i % 500 ELSE NULL END, "
           "CASE WHEN i % 6 = 4 THEN '900' WHEN i % 6 = 5 THEN NULL ELSE '0.2,1.6' END, " +
           std::to_string(NOW - 10) +
           " - (i / 2) * 60, "
           "CASE WHEN i % 4 = 0 THEN " +
           std::to_string(NOW) +
           " - (i / 2) * 60 ELSE NULL END, NULL, "
           "CASE WHEN i % 5 = 0 THEN NULL ELSE " +
           std::to_string(NOW) + " - (i / 2) * 60 + i % 900 END FROM n";
}

// `rows` configuration log entries, queued here and by the cloud, in every state.
std::string configLogScript(int rows) {
    return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(rows - 1) +
           ") "
           "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, old_val, val, "
           "status, create_time, sent_time, end_time, creator_id) "
           "SELECT CASE WHEN i % 2 = 1 THEN 1000 + i ELSE 0 END, 201 + i % 3, "
           "CASE i % 3 WHEN 0 THEN 'p4' WHEN 1 THEN 's0' ELSE '01' END, "
           "CASE i % 3 WHEN 0 THEN 'pressure_alarm' WHEN 1 THEN 'dataup_interval' "
           "ELSE 'restart' END, "
           "CASE WHEN i % 5 = 0 THEN NULL WHEN i % 3 = 1 THEN '300' ELSE '0.2,1.6' END, "
           "CASE i % 3 WHEN 1 THEN CAST(60 + i % 7 * 30 AS TEXT) ELSE '0.3,1.5' END, "
           "CASE i % 4 WHEN 0 THEN '1' WHEN 1 THEN '3' WHEN 2 THEN '7' ELSE 'server' END, " +
           std::to_string(NOW) + " - i * 60, CASE WHEN i % 2 = 0 THEN " + std::to_string(NOW) +
           " - i * 60 + 5 END, CASE WHEN i % 4 != 0 THEN " + std::to_string(NOW) +
           " - i * 60 + 50 END, i % 2 FROM n";
}

// The texts a reader finds in the cells: a number cell holds no text.
std::vector<std::string> cellTexts(const std::vector<XlsCell>& cells) {
    std::vector<std::string> out;
    for (const XlsCell& c : cells) out.push_back(c.value ? std::string() : c.text.toStdString());
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file the in-memory writer makes of the same rows.
std::string inMemoryFile(const QStringList& header,
                         const std::function<std::vector<XlsCell>(const Record&)>& cells,
                         const Records& rows) {
    XlsWriter writer(header);
    for (const Record& row : rows) writer.addCells(cells(row));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    if (!writer.save(buffer, &error)) return "in-memory writer failed: " + error;
    return buffer.data().toStdString();
}

}  // namespace

class AlarmRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx_ = std::make_unique<ConsoleFixture>();
        home_ = std::make_unique<TempHome>();
    }
    void cleanup() {
        main_.reset();
        home_.reset();
        fx_.reset();
    }

    void tabsLeaveTheAlarmHistoryAsItIs() {
        open();
        RecordTabs* tabs = main_->record_tabs();
        QVERIFY(tabs);
        QCOMPARE(tabs->tab_bar()->count(), 3);
        QCOMPARE(tabs->tab_bar()->tabText(0), QStringLiteral("报警历史"));
        QCOMPARE(tabs->tab_bar()->tabText(1), QStringLiteral("报警记录"));
        QCOMPARE(tabs->tab_bar()->tabText(2), QStringLiteral("配置记录"));
        // The specified page keeps its own widget, under the first tab.
        QWidget* history = main_->page_widget(Main::AlarmHistoryPage);
        QVERIFY(tabs->container()->isAncestorOf(history));
        QCOMPARE(main_->alarm_history_ui()->table->size(), QSize(1920 - 50, 489));

        auto* stack = tabs->container()->findChild<QStackedWidget*>();
        QVERIFY(stack);
        QCOMPARE(stack->currentWidget(), history);
        tabs->tab_bar()->setCurrentIndex(RecordTabs::JournalTab);
        QVERIFY(stack->currentWidget()->isAncestorOf(tabs->alarm_records()->table));
        tabs->tab_bar()->setCurrentIndex(RecordTabs::ConfigTab);
        QVERIFY(stack->currentWidget()->isAncestorOf(tabs->config_records()->table));
        // The navigation button shows the alarm history again.
        main_->navigation_button(Main::AlarmHistoryPage)->click();
        QCOMPARE(tabs->tab_bar()->currentIndex(), int(RecordTabs::HistoryTab));
        QCOMPARE(stack->currentWidget(), history);
    }

    void tableShowsEveryKindOfEntry() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "一号罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", ""},
                                                  {"dataup_interval", 300},
                                                  {"update_time", NOW - 2000}}));  // offline
        addEvent({{"product_id", "201"},
                  {"quantity", "pressure"},
                  {"status", 2},
                  {"value", 1.65},
                  {"alarm_limit", "0.2,1.6"},
                  {"raised_time", NOW - 7200},
                  {"ack_time", NOW - 7100},
                  {"close_time", NOW - 7000},
                  {"cleared_time", NOW - 3600}});
        addEvent({{"product_id", "201"},
                  {"quantity", "level"},
                  {"status", 1},
                  {"value", 9.5},
                  {"alarm_limit", "10,90"},
                  {"raised_time", NOW - 3000}});
        addEvent({{"product_id", "202"},
                  {"quantity", "temperature"},
                  {"status", 130},
                  {"value", 101.0},
                  {"alarm_limit", "-40,60"},
                  {"raised_time", NOW - 2000},
                  {"cleared_time", NOW - 1990}});
        addEvent({{"product_id", "202"},
                  {"quantity", "offline"},
                  {"value", 1000},
                  {"alarm_limit", "900"},
                  {"raised_time", NOW - 1000}});
        addEvent({{"product_id", ""},
                  {"quantity", "gateway"},
                  {"raised_time", NOW - 90000 - 3 * 3600},
                  {"cleared_time", NOW - 500}});
        AlarmRecords* page = journal();
        QTableWidget* table = page->table;
        QCOMPARE(table->rowCount(), 5);
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, AlarmRecords::header());
        QCOMPARE(headers.size(), 11);
        const std::vector<QStringList> want = {
            {"202", "-", "离线", "离线", "0:16:40", "0:15:00", timeText(NOW - 1000), "-", "-",
             "未恢复", "0:16:40"},
            {"202", "-", "温度", "故障 E30", "-", "低 -40 / 高 60", timeText(NOW - 2000), "-", "-",
             timeText(NOW - 1990), "0:00:10"},
            {"201", "一号罐", "液位", "低报警", "9.50", "低 10 / 高 90", timeText(NOW - 3000), "-",
             "-", "未恢复", "0:50:00"},
            {"201", "一号罐", "压力", "高报警", "1.650", "低 0.2 / 高 1.6", timeText(NOW - 7200),
             timeText(NOW - 7100), timeText(NOW - 7000), timeText(NOW - 3600), "1:00:00"},
            {"-", "LoRa网关", "网关", "网关中断", "-", "-", timeText(NOW - 90000 - 3 * 3600), "-",
             "-", timeText(NOW - 500), "1天 3:51:40"},
        };
        for (int r = 0; r < 5; ++r) QCOMPARE(rowOf(table, r), want[static_cast<size_t>(r)]);
        // Open alarms stand out.
        QCOMPARE(table->item(0, 3)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(table->item(0, 9)->foreground().color(), QColor(255, 0, 0));
        QVERIFY(table->item(1, 3)->foreground().color() != QColor(255, 0, 0));
    }

    void filtersAndPaging() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "一号罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", "二号罐"}}));
        for (int i = 0; i < 20; ++i)
            addEvent({{"product_id", "201"},
                      {"quantity", "pressure"},
                      {"status", 2},
                      {"value", 1.7},
                      {"raised_time", NOW - 100 * (i + 1)},
                      {"cleared_time", NOW - 100 * (i + 1) + 50}});
        addEvent({{"product_id", "202"},
                  {"quantity", "level"},
                  {"status", 1},
                  {"value", 5.0},
                  {"raised_time", NOW - 50}});
        AlarmRecords* page = journal();
        QCOMPARE(page->table->rowCount(), 15);
        QCOMPARE(page->page_object->showTotalPage(), 2);
        QCOMPARE(page->table->item(0, 0)->text(), QStringLiteral("202"));
        page->page_controller({"next", "1"});
        QCOMPARE(page->table->rowCount(), 6);
        QCOMPARE(page->table->item(5, 6)->text(), timeText(NOW - 2000));

        // The tank list names every tank; the choice filters.
        QCOMPARE(page->tank_box->count(), 3);
        QCOMPARE(page->tank_box->itemText(0), QStringLiteral("全部储罐"));
        page->tank_box->setCurrentIndex(page->tank_box->findData(QStringLiteral("202")));
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 1);
        QCOMPARE(page->page_object->showTotalPage(), 1);

        page->tank_box->setCurrentIndex(0);
        page->kind_box->setCurrentIndex(page->kind_box->findData(QStringLiteral("pressure")));
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 15);
        QCOMPARE(page->page_object->showTotalPage(), 2);

        page->kind_box->setCurrentIndex(0);
        page->open_only->setChecked(true);
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 1);
        QCOMPARE(page->table->item(0, 9)->text(), QStringLiteral("未恢复"));

        // Changing a filter without "搜索" changes neither paging nor export.
        page->open_only->setChecked(false);
        page->page_controller({"home", "1"});
        QCOMPARE(page->table->rowCount(), 1);

        // A window of the last half hour.
        page->cancel_btn->click();
        QCOMPARE(page->table->rowCount(), 15);
        page->start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 1800));
        page->search_btn->click();
        QCOMPARE(page->page_object->showTotalPage(), 2);
        QCOMPARE(page->table->rowCount(), 15);
        page->start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 300));
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 4);  // 202 open, and the 201 alarms raised from 300 s ago
    }

    void exportWritesNumbersAsNumberCells() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "一号罐"}}));
        addEvent({{"product_id", "201"},
                  {"quantity", "pressure"},
                  {"status", 2},
                  {"value", 1.6549},
                  {"alarm_limit", "0.2,1.6"},
                  {"raised_time", NOW - 600},
                  {"cleared_time", NOW - 60}});
        addEvent({{"product_id", "201"},
                  {"quantity", "pressure"},
                  {"status", 120},
                  {"value", -32768},
                  {"raised_time", NOW - 50}});
        addEvent({{"product_id", "201"},
                  {"quantity", "offline"},
                  {"value", 1000},
                  {"alarm_limit", "900"},
                  {"raised_time", NOW - 40}});
        AlarmRecords* page = journal();
        BoxCapture boxes;
        QVERIFY(page->export_data());
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("消息"));
        const auto files = home_->desktopFiles();
        QCOMPARE(files.size(), size_t(1));
        const auto book = ostrel::test::readWorkbook(home_->desktop() + "/" + files.front());
        QVERIFY2(book.ok, book.error.c_str());
        const auto& sheet = book.sheets.at(0);
        QCOMPARE(sheet.rows.size(), size_t(4));
        QCOMPARE(sheet.rows[0], utf8(AlarmRecords::header()));
        // The value shown, rounded as shown, as a number; "-" and durations stay texts.
        QCOMPARE(sheet.numbers.size(), size_t(1));
        QCOMPARE(sheet.numbers.count("3,4"), size_t(1));
        QCOMPARE(sheet.numbers.at("3,4"), 1.655);
        QCOMPARE(sheet.rows[3][4], std::string());
        QCOMPARE(sheet.rows[2][4], std::string("-"));
        QCOMPARE(sheet.rows[1][4], std::string("0:16:40"));
        QCOMPARE(sheet.rows[3][0], std::string("201"));
        QCOMPARE(sheet.rows[3][9], timeText(NOW - 60).toStdString());
        QCOMPARE(sheet.rows[2][9], std::string("未恢复"));
    }

    // Both exports stream: the file is the one the in-memory writer makes of
    // the rows of the list, byte for byte; the journal's runs over two sheets.
    void streamedExportsAreTheInMemoryFiles() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "一号罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", "二号罐 North"}}));
        runScript(fx_->install().dbPath(), journalScript(70000));
        runScript(fx_->install().dbPath(), configLogScript(4000));
        open();
        RecordTabs* tabs = main_->record_tabs();
        const int64_t now = Clock::instance().nowSeconds();
        AlarmRecords* records = tabs->alarm_records();
        struct Case {
            const char* name;
            std::function<void()> choose;  // the page's search before the export
            std::function<bool()> exportIt;
            std::function<std::optional<JournalPage>()> list;
            QStringList header;
            std::function<std::vector<XlsCell>(const Record&)> cells;
            size_t rows;
            size_t sheets;
        };
        auto chooseAll = [records] { records->cancel_btn->click(); };
        const std::vector<Case> cases = {
            {"journal", chooseAll, [&] { return records->export_data(); },
             [&] {
                 return AlarmJournal::journal_list(Value("all"), tabs->alarm_records()->filter);
             },
             AlarmRecords::header(),
             [now](const Record& row) { return AlarmRecords::row_cells(row, now); }, 70000, 2},
            // Level alarms (all of tank 202) still open: every 30th entry from the 26th.
            {"journal, one tank, one kind, open only",
             [records] {
                 records->tank_box->setCurrentIndex(
                     records->tank_box->findData(QStringLiteral("202")));
                 records->kind_box->setCurrentIndex(
                     records->kind_box->findData(QStringLiteral("level")));
                 records->open_only->setChecked(true);
                 records->search_btn->click();
                 // Changed without "搜索": not the export's filter.
                 records->open_only->setChecked(false);
             },
             [&] { return records->export_data(); },
             [&] {
                 return AlarmJournal::journal_list(Value("all"), tabs->alarm_records()->filter);
             },
             AlarmRecords::header(),
             [now](const Record& row) { return AlarmRecords::row_cells(row, now); }, 2333, 1},
            {"configuration log", [] {}, [&] { return tabs->config_records()->export_data(); },
             [&] {
                 return AlarmJournal::config_log_list(Value("all"), tabs->config_records()->filter);
             },
             ConfigRecords::header(),
             [](const Record& row) {
                 const QStringList texts = ConfigRecords::row_texts(row);
                 return std::vector<XlsCell>(texts.begin(), texts.end());
             },
             4000, 1},
        };
        for (const Case& c : cases) {
            c.choose();
            const TempHome home;
            BoxCapture boxes;
            QVERIFY2(c.exportIt(), c.name);
            QCOMPARE(boxes.boxes().size(), size_t(1));
            QCOMPARE(boxes.boxes()[0].title, QStringLiteral("消息"));
            const auto files = home.desktopFiles();
            QCOMPARE(files.size(), size_t(1));
            const std::string path = home.desktop() + "/" + files.front();
            const auto list = c.list();
            QVERIFY(list);
            QCOMPARE(list->list.size(), c.rows);
            const std::string memory = inMemoryFile(c.header, c.cells, list->list);
            const std::string streamed = fileBytes(path);
            QCOMPARE(streamed.size(), memory.size());
            QVERIFY2(streamed == memory, c.name);

            // And an independent reader finds every row, the header on each sheet.
            const auto book = ostrel::test::readWorkbook(path);
            QVERIFY2(book.ok, book.error.c_str());
            QCOMPARE(book.sheets.size(), c.sheets);
            size_t rows = 0;
            for (const auto& sheet : book.sheets) {
                QCOMPARE(sheet.rows.at(0), utf8(c.header));
                rows += sheet.rows.size() - 1;
            }
            QCOMPARE(rows, c.rows);
            const auto& first = book.sheets.at(0);
            QCOMPARE(first.rows.at(1), cellTexts(c.cells(list->list[0])));
            if (c.sheets == 2)
                QCOMPARE(book.sheets.at(1).rows.back(), cellTexts(c.cells(list->list.back())));
        }
    }

    // Above kProgressRows a progress dialog shows; its cancel leaves no file and no box.
    void cancelledExportsLeaveNoFile() {
        fx_->addDevice(ConsoleFixture::device(1));
        runScript(fx_->install().dbPath(), journalScript(3600));
        runScript(fx_->install().dbPath(), configLogScript(3600));
        open();
        RecordTabs* tabs = main_->record_tabs();
        const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
            {"journal", [&] { return tabs->alarm_records()->export_data(); }},
            {"configuration log", [&] { return tabs->config_records()->export_data(); }},
        };
        for (const auto& [name, exportIt] : cases) {
            BoxCapture boxes;
            bool sawProgress = false;
            QTimer timer;
            connect(&timer, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<QProgressDialog*>(w)) {
                        sawProgress = true;
                        p->cancel();
                    }
            });
            timer.start(0);
            QVERIFY2(!exportIt(), name);
            timer.stop();
            QVERIFY2(sawProgress, name);
            QVERIFY2(home_->desktopFiles().empty(), name);
            QVERIFY2(boxes.boxes().empty(), name);
            QVERIFY(fx_->install().errorLogText().find("export cancelled by the operator") !=
                    std::string::npos);
        }
    }

    // A store that cannot be read: the page's own message, no file.
    void failedReadsSaySoAndLeaveNoFile() {
        open();
        RecordTabs* tabs = main_->record_tabs();
        QVERIFY(std::filesystem::remove(fx_->install().dbPath()));
        std::filesystem::create_directories(fx_->install().dbPath());
        struct Case {
            const char* name;
            std::function<bool()> exportIt;
            QString shown;
            std::string logged;
        };
        const std::vector<Case> cases = {
            {"journal", [&] { return tabs->alarm_records()->export_data(); },
             QStringLiteral("导出失败, 文件未保存: 报警记录无法读取"),
             "alarm records export failed: the journal could not be read"},
            {"configuration log", [&] { return tabs->config_records()->export_data(); },
             QStringLiteral("导出失败, 文件未保存: 配置记录无法读取"),
             "configuration records export failed: the log could not be read"},
        };
        for (const Case& c : cases) {
            BoxCapture boxes;
            QVERIFY2(!c.exportIt(), c.name);
            QCOMPARE(boxes.boxes().size(), size_t(1));
            QCOMPARE(boxes.boxes()[0].title, QStringLiteral("导出数据"));
            QCOMPARE(boxes.boxes()[0].text, c.shown);
            QVERIFY2(home_->desktopFiles().empty(), c.name);
            QVERIFY2(fx_->install().errorLogText().find(c.logged) != std::string::npos, c.name);
        }
    }

    void popupButtonsStampTheJournal() {
        fx_->addDevice(ConsoleFixture::device(1, {{"pressure_status", 2},
                                                  {"temperature_status", 2},
                                                  {"pressure_confirm", 1},
                                                  {"temperature_confirm", 1}}));
        const int64_t pressure = addEvent({{"product_id", "201"},
                                           {"quantity", "pressure"},
                                           {"status", 2},
                                           {"raised_time", NOW - 30}});
        const int64_t temperature = addEvent({{"product_id", "201"},
                                              {"quantity", "temperature"},
                                              {"status", 2},
                                              {"raised_time", NOW - 30}});
        const Record row = fx_->deviceRow("201");
        {
            Alarm popup(Main::alarm_record("201", row), fx_->install().config(),
                        fx_->install().commandQueue());
            popup.close_button()->click();
        }
        QCOMPARE(entry(pressure).get("close_time"), Value(NOW));
        QCOMPARE(entry(temperature).get("close_time"), Value(NOW));
        QCOMPARE(entry(pressure).get("ack_time"), N);

        fx_->clock().advanceMillis(20000);
        {
            Alarm popup(Main::alarm_record("201", row), fx_->install().config(),
                        fx_->install().commandQueue());
            popup.ignore_button()->click();
        }
        QCOMPARE(entry(pressure).get("ack_time"), Value(NOW + 20));
        QCOMPARE(entry(temperature).get("ack_time"), Value(NOW + 20));
        QCOMPARE(entry(pressure).get("close_time"), Value(NOW));  // the first close stays
        QCOMPARE(fx_->deviceRow("201").get("pressure_confirm"), Value(2));
    }

    void supervisionWritesOfflineAndGatewayEntries() {
        fx_->addDevice(
            ConsoleFixture::device(1, {{"dataup_interval", 60}, {"update_time", NOW - 10}}));
        setLinkStatus({true, 0, NOW});
        open();
        main_->supervise();  // everything seen for the first time: nothing to write
        fx_->clock().advanceMillis(200000);
        setLinkStatus({false, NOW + 200, NOW});
        main_->supervise();
        fx_->updateDevice("201", {{"update_time", NOW + 230}});
        fx_->clock().advanceMillis(30000);
        main_->handle_message(50075, 1);  // the report's refresh
        setLinkStatus({true, 0, NOW + 230});
        main_->supervise();
        const auto rows =
            ostrel::test::selectRows(fx_->install().dbPath(),
                                     "SELECT product_id, quantity, value, alarm_limit, "
                                     "raised_time, cleared_time FROM alarm_event ORDER BY id");
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(2));
        QCOMPARE((*rows)[0].get("product_id"), Value("201"));
        QCOMPARE((*rows)[0].get("quantity"), Value("offline"));
        QCOMPARE((*rows)[0].get("value"), Value(210.0));
        QCOMPARE((*rows)[0].get("alarm_limit"), Value("180"));
        QCOMPARE((*rows)[0].get("raised_time"), Value(NOW + 200));
        QCOMPARE((*rows)[0].get("cleared_time"), Value(NOW + 230));
        QCOMPARE((*rows)[1].get("product_id"), Value(""));
        QCOMPARE((*rows)[1].get("quantity"), Value("gateway"));
        QCOMPARE((*rows)[1].get("raised_time"), Value(NOW + 200));
        QCOMPARE((*rows)[1].get("cleared_time"), Value(NOW + 230));
    }

    void startUpEntersWhatChangedWhileTheProgramWasNotRunning() {
        // Tank 1 came back and tank 2 went silent while the program was not
        // running; the gateway loss of the last run ended too.
        fx_->addDevice(
            ConsoleFixture::device(1, {{"dataup_interval", 60}, {"update_time", NOW - 10}}));
        fx_->addDevice(
            ConsoleFixture::device(2, {{"dataup_interval", 60}, {"update_time", NOW - 500}}));
        addEvent({{"product_id", "201"}, {"quantity", "offline"}, {"raised_time", NOW - 9000}});
        addEvent({{"product_id", ""}, {"quantity", "gateway"}, {"raised_time", NOW - 9000}});
        setLinkStatus({true, 0, NOW});
        open();
        const auto rows = ostrel::test::selectRows(
            fx_->install().dbPath(),
            "SELECT product_id, quantity, raised_time, cleared_time FROM alarm_event ORDER BY id");
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(3));
        QCOMPARE((*rows)[0].get("cleared_time"), Value(NOW));
        QCOMPARE((*rows)[1].get("cleared_time"), Value(NOW));
        QCOMPARE((*rows)[2].get("product_id"), Value("202"));
        QCOMPARE((*rows)[2].get("quantity"), Value("offline"));
        QCOMPARE((*rows)[2].get("raised_time"), Value(NOW));
        QCOMPARE((*rows)[2].get("cleared_time"), N);
        // A second start changes nothing.
        main_.reset();
        open();
        QCOMPARE(
            ostrel::test::selectRows(fx_->install().dbPath(), "SELECT * FROM alarm_event")->size(),
            size_t(3));
    }

    void configurationTabListsTheLog() {
        fx_->addDevice(
            ConsoleFixture::device(1, {{"device_name", "一号罐"}, {"pressure_alarm", "0.2,1.6"}}));
        insert("device_config_log", {{"cloud_id", 0},
                                     {"product_id", "201"},
                                     {"uri", "p4"},
                                     {"col_name", "pressure_alarm"},
                                     {"val", "0.3,1.5"},
                                     {"status", "3"},
                                     {"create_time", NOW - 600},
                                     {"sent_time", NOW - 500},
                                     {"end_time", NOW - 400},
                                     {"creator_id", 0}});
        insert("device_config_log", {{"cloud_id", 9},
                                     {"product_id", "201"},
                                     {"uri", "01"},
                                     {"col_name", "restart"},
                                     {"val", "01"},
                                     {"status", "1"},
                                     {"create_time", NOW - 300},
                                     {"creator_id", 1}});
        open();
        main_->record_tabs()->show_tab(RecordTabs::ConfigTab);
        ConfigRecords* page = main_->record_tabs()->config_records();
        QCOMPARE(page->table->rowCount(), 2);
        QCOMPARE(rowOf(page->table, 1),
                 (QStringList{"201", "一号罐", "压力报警限", "0.2,1.6", "0.3,1.5", "已确认", "本机",
                              timeText(NOW - 600), timeText(NOW - 500), timeText(NOW - 400)}));
        QCOMPARE(page->table->item(0, 5)->text(), QStringLiteral("待下发"));
        QCOMPARE(page->table->item(0, 6)->text(), QStringLiteral("云端"));
        QCOMPARE(page->table->item(0, 3)->text(), QStringLiteral("-"));
        QCOMPARE(ConfigRecords::status_text({{"status", "1"}, {"sent_time", NOW}}),
                 QStringLiteral("已下发"));
        QCOMPARE(ConfigRecords::status_text({{"status", "3"}, {"col_name", "restart"}}),
                 QStringLiteral("已下发"));
        QCOMPARE(ConfigRecords::status_text({{"status", "7"}}), QStringLiteral("已撤销"));
        // The interval as the configuration page takes it, in minutes.
        const QStringList interval = ConfigRecords::row_texts(
            {{"col_name", "dataup_interval"}, {"old_val", "300"}, {"val", "90"}, {"status", "1"}});
        QCOMPARE(interval.at(3), QStringLiteral("5 分钟"));
        QCOMPARE(interval.at(4), QStringLiteral("90 秒"));
        QCOMPARE(ConfigRecords::status_text({{"status", "server"}}), QStringLiteral("云端已关闭"));
    }

private:
    void open() {
        main_ = fx_->makeMain();
        if (!main_ || !main_->record_tabs()) qFatal("main window not built");
    }
    AlarmRecords* journal() {
        open();
        main_->record_tabs()->show_tab(RecordTabs::JournalTab);
        return main_->record_tabs()->alarm_records();
    }
    void insert(const char* table, const Record& row) {
        std::string error;
        if (!ostrel::test::insertRow(fx_->install().dbPath(), table, row, &error))
            QFAIL(error.c_str());
    }
    int64_t addEvent(const Record& row) {
        insert("alarm_event", row);
        auto id = ostrel::test::selectRows(fx_->install().dbPath(),
                                           "SELECT max(id) AS id FROM alarm_event");
        return id ? id->front().get("id").asInt() : -1;
    }
    Record entry(int64_t id) {
        auto rows = ostrel::test::selectRows(fx_->install().dbPath(),
                                             "SELECT * FROM alarm_event WHERE id = ?", {Value(id)});
        return rows && !rows->empty() ? rows->front() : Record();
    }

    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Main> main_;
};

QTEST_MAIN(AlarmRecordsTest)
#include "AlarmRecordsTest.moc"
