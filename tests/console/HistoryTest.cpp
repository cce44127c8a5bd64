// The device history dialog: frame and title bar, the 30-day first read, the
// editors read at paging time, the pager replaced per query, and the export
// with the instrument's name as stored.

#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "BoxCapture.h"
#include "ConsoleFixture.h"
#include "HistoryFixture.h"
#include "XlsReadBack.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "console/Page_Obj.h"
#include "console/TrendChart.h"

using namespace ostrel;
using ostrel::test::addHistory;
using ostrel::test::BoxCapture;
using ostrel::test::ConsoleFixture;
using ostrel::test::historyRow;
using ostrel::test::TempHome;

namespace {

constexpr int64_t NOW = ConsoleFixture::NOW;

QString timeText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void press(Page_Obj* pager, const QString& text) {
    for (QPushButton* b : pager->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    QFAIL(qPrintable("no pager button " + text));
}

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx_ = std::make_unique<ConsoleFixture>(QSize(1920, 1080));
        home_ = std::make_unique<TempHome>();
        main_ = fx_->makeMain();
        QVERIFY(main_);
    }
    void cleanup() {
        main_.reset();
        home_.reset();
        fx_.reset();
    }

    void frameAndTitleBar() {
        fx_->addDevice(ConsoleFixture::device(7, {{"device_name", "三号液氮罐"}}));
        History dialog(main_.get(), QStringLiteral("207"));
        QVERIFY(dialog.built());
        QCOMPARE(dialog.parent(), nullptr);
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(dialog.size(), QSize(1920, 1080 - 200));
        QCOMPARE(dialog.pos(), QPoint(0, 160));
        QVERIFY(!dialog.styleSheet().isEmpty());
        QCOMPARE(dialog.id_label->text(), QStringLiteral("ID: 207"));
        QCOMPARE(dialog.name_label->text(), QStringLiteral("三号液氮罐"));
        QCOMPARE(dialog.close_btn->size(), QSize(20, 20));
        QVERIFY(dialog.close_btn->text().isEmpty());
        QVERIFY(!dialog.close_btn->icon().isNull());

        QCOMPARE(dialog.search_btn->text(), QStringLiteral("查询"));
        QCOMPARE(dialog.cancel_btn->text(), QStringLiteral("取消"));
        QCOMPARE(dialog.export_btn->text(), QStringLiteral("导出"));
        QCOMPARE(dialog.start_date->objectName(), QStringLiteral("select_date"));
        QVERIFY(dialog.start_date->calendarPopup());
        const QDateTime now = QDateTime::fromSecsSinceEpoch(NOW);
        QCOMPARE(dialog.start_date->dateTime(), now.addMonths(-1));
        QCOMPARE(dialog.end_date->dateTime(), now);

        QTableWidget* table = dialog.table;
        QCOMPARE(table->objectName(), QStringLiteral("body_table_block"));
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质质量 kg",
                                       "时间"}));
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!table->verticalHeader()->isVisible());
        for (int c = 0; c < 6; ++c)
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);

        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        QVERIFY(grid);
        int row, col, rowSpan, colSpan;
        // The table is the first tab of the place it has always had; the trend chart the second.
        QVERIFY(dialog.views);
        grid->getItemPosition(grid->indexOf(dialog.views), &row, &col, &rowSpan, &colSpan);
        QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({2, 1, 9, 10}));
        QCOMPARE(dialog.views->widget(0), static_cast<QWidget*>(table));
        QCOMPARE(dialog.views->currentIndex(), 0);
        QCOMPARE(dialog.views->widget(1), static_cast<QWidget*>(dialog.chart));
        grid->getItemPosition(grid->indexOf(dialog.page_object), &row, &col, &rowSpan, &colSpan);
        QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({11, 0, 1, 12}));

        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.close_btn->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void firstReadCoversThirtyDaysThenTheEditorsRange() {
        fx_->addDevice(ConsoleFixture::device(1));
        // One calendar month before now reaches further back than 30 days.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(NOW);
        const int64_t monthBack = now.addMonths(-1).toSecsSinceEpoch();
        QVERIFY(NOW - monthBack > 2592000);
        addHistory(fx_->install().dbPath(),
                   {historyRow(1, NOW - 5 * 86400), historyRow(1, NOW - 2592000 - 3600),
                    historyRow(2, NOW - 100)});
        History dialog(main_.get(), QStringLiteral("201"));
        QCOMPARE(dialog.table->rowCount(), 1);
        QCOMPARE(dialog.page_object->showTotalPage(), 1);
        dialog.search_btn->click();
        QCOMPARE(dialog.table->rowCount(), 2);
        QCOMPARE(dialog.table->item(1, 5)->text(), timeText(NOW - 2592000 - 3600));
        QCOMPARE(dialog.start_time, timeText(monthBack));
    }

    void cellsOfTheTable() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(
            fx_->install().dbPath(),
            {historyRow(1, NOW - 100,
                        {{"percent", 45.678},
                         {"percent_status", 2},
                         {"pressure_status", 120},
                         {"temperature", -162.04},
                         {"temperature_status", 132}}),
             historyRow(1, NOW - 200, {{"percent_status", 113}, {"liquid_height", -32768}})});
        History dialog(main_.get(), QStringLiteral("201"));
        QCOMPARE(dialog.table->rowCount(), 2);
        QStringList first, second;
        for (int c = 0; c < 6; ++c) {
            first << dialog.table->item(0, c)->text();
            second << dialog.table->item(1, c)->text();
            QCOMPARE(dialog.table->item(0, c)->textAlignment(), int(Qt::AlignCenter));
            QVERIFY(dialog.table->item(0, c)->foreground().style() == Qt::NoBrush);
        }
        QCOMPARE(first, (QStringList{"45.68", "120", "-", "-", "1234.5", timeText(NOW - 100)}));
        QCOMPARE(second, (QStringList{"-", "-", "0.500", "-162.0", "-", timeText(NOW - 200)}));
    }

    // Paging reads the editors as they are now; the total stays that of the last query.
    void pagingReadsTheEditorsAtThatMoment() {
        fx_->addDevice(ConsoleFixture::device(1));
        Records rows;
        for (int i = 0; i < 30; ++i) rows.push_back(historyRow(1, NOW - 3600 * i));
        addHistory(fx_->install().dbPath(), rows);
        History dialog(main_.get(), QStringLiteral("201"));
        BoxCapture boxes;
        dialog.search_btn->click();
        QCOMPARE(dialog.page_object->showTotalPage(), 2);

        dialog.end_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 3600 * 10));
        press(dialog.page_object, "下一页>");
        QCOMPARE(dialog.page_object->curPage->text(), QStringLiteral("2"));
        QCOMPARE(dialog.table->rowCount(), 5);
        QCOMPARE(dialog.table->item(0, 5)->text(), timeText(NOW - 3600 * 25));
        QCOMPARE(dialog.end_time, timeText(NOW - 3600 * 10));
        QCOMPARE(dialog.page_object->showTotalPage(), 2);
        press(dialog.page_object, "下一页>");
        QCOMPARE(boxes.texts(), QStringList{"已经是最后一页了"});
    }

    void queryAndCancelReplaceThePager() {
        fx_->addDevice(ConsoleFixture::device(1));
        Records rows;
        for (int i = 0; i < 20; ++i) rows.push_back(historyRow(1, NOW - 60 * i));
        addHistory(fx_->install().dbPath(), rows);
        History dialog(main_.get(), QStringLiteral("201"));
        BoxCapture boxes;
        press(dialog.page_object, "尾页");
        QPointer<Page_Obj> old = dialog.page_object;
        dialog.start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 60 * 4));
        dialog.search_btn->click();
        QVERIFY(old.isNull());
        QCOMPARE(dialog.findChildren<Page_Obj*>().size(), 1);
        QCOMPARE(dialog.page_object->curPage->text(), QStringLiteral("1"));
        QCOMPARE(dialog.page_object->showTotalPage(), 1);
        QCOMPARE(dialog.table->rowCount(), 5);

        old = dialog.page_object;
        fx_->clock().advanceMillis(60000);
        dialog.cancel_btn->click();
        QVERIFY(old.isNull());
        const QDateTime later = QDateTime::fromSecsSinceEpoch(NOW + 60);
        QCOMPARE(dialog.start_date->dateTime(), later.addMonths(-1));
        QCOMPARE(dialog.end_date->dateTime(), later);
        QCOMPARE(dialog.page_object->showTotalPage(), 2);
        QVERIFY(boxes.boxes().empty());
    }

    void exportHoldsEveryRecordWithTheStoredName() {
        fx_->addDevice(ConsoleFixture::device(3, {{"device_name", "二氧化碳储罐（北）"}}));
        Records rows;
        for (int i = 0; i < 100; ++i)
            rows.push_back(historyRow(3, NOW - 61 * i,
                                      {{"percent", 20.0 + i * 0.5}, {"liquid_height", i * 3}}));
        addHistory(fx_->install().dbPath(), rows);
        History dialog(main_.get(), QStringLiteral("203"));
        BoxCapture boxes;
        // The export takes the editors' range at that moment: the last 50 records drop out.
        dialog.start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 61 * 49));
        dialog.export_btn->click();
        QCOMPARE(boxes.boxes().size(), size_t(1));
        const QString name = QDateTime::fromSecsSinceEpoch(NOW).toString("yyyyMMddHHmmss") + ".xls";
        QCOMPARE(boxes.boxes().front().text, QStringLiteral("已保存到桌面, 名称为:") + name);
        QCOMPARE(boxes.boxes().front().title, QStringLiteral("消息"));
        const auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        const auto& sheet = book.sheets.at(0);
        QCOMPARE(sheet.rows.size(), size_t(51));
        QCOMPARE(sheet.rows[0],
                 (std::vector<std::string>{"储罐名称", "ID", "液位 %", "液位高度 cm", "压力 MPa",
                                           "温度 ℃", "介质质量 kg", "时间"}));
        for (int i = 0; i < 50; ++i) {
            const std::vector<std::string> want = {
                "二氧化碳储罐（北）",
                "203",
                QString::number(20.0 + i * 0.5, 'f', 2).toStdString(),
                std::to_string(i * 3),
                "0.500",
                "-162.0",
                "1234.5",
                timeText(NOW - 61 * i).toStdString()};
            QCOMPARE(sheet.rows[i + 1], want);
        }
    }

    void instrumentWithoutANameAndWithoutRecords() {
        fx_->addDevice(ConsoleFixture::device(4, {{"device_name", ""}}));
        addHistory(fx_->install().dbPath(), {historyRow(4, NOW - 10)});
        History dialog(main_.get(), QStringLiteral("204"));
        BoxCapture boxes;
        QCOMPARE(dialog.name_label->text(), QStringLiteral("-"));
        dialog.export_btn->click();
        auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        QCOMPARE(book.sheets.at(0).rows.size(), size_t(2));
        QCOMPARE(book.sheets[0].rows[1][0], std::string());
        QCOMPARE(book.sheets[0].rows[1][1], std::string("204"));

        // No records in the range: empty table, total 0, header-only file, success still shown.
        std::filesystem::remove(home_->desktop() + "/" + home_->desktopFiles().front());
        dialog.end_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 3600));
        dialog.search_btn->click();
        QCOMPARE(dialog.table->rowCount(), 0);
        QCOMPARE(dialog.page_object->showTotalPage(), 0);
        dialog.export_btn->click();
        book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        QCOMPARE(book.sheets.at(0).rows.size(), size_t(1));
        QCOMPARE(boxes.boxes().size(), size_t(2));
    }

    void missingDesktopIsCreatedAndAFailedExportSaysSo() {
        fx_->addDevice(ConsoleFixture::device(1));
        History dialog(main_.get(), QStringLiteral("201"));
        BoxCapture boxes;
        {
            TempHome noDesktop(false);
            dialog.export_btn->click();
            QCOMPARE(noDesktop.desktopFiles().size(), size_t(1));
            QCOMPARE(boxes.boxes().size(), size_t(1));
            QCOMPARE(boxes.boxes().back().title, QString("消息"));
        }
        boxes.clear();
        TempHome blocked(false);
        std::ofstream(blocked.desktop()) << "not a folder";
        dialog.export_btn->click();
        QVERIFY(std::filesystem::is_regular_file(blocked.desktop()));
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QCOMPARE(boxes.boxes().back().title, QString("导出数据"));
        QVERIFY(boxes.boxes().back().text.startsWith("导出失败"));
        QVERIFY(fx_->install().errorLogText().find("export failed") != std::string::npos);
    }

    void failedFirstReadLeavesTheDialogEmpty() {
        // No latest-state row: the read fails and the layout is never installed.
        History dialog(main_.get(), QStringLiteral("2099"));
        QVERIFY(!dialog.built());
        QCOMPARE(dialog.layout(), nullptr);
        QCOMPARE(dialog.table, nullptr);
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(fx_->install().errorLogText().find("first read failed") != std::string::npos);
        // The operations stay harmless.
        dialog.search_btn ? dialog.search_btn->click() : dialog.search_sub_btn();
        dialog.export_sub_btn();
        dialog.page_controller({"next", "1"});
        QVERIFY(home_->desktopFiles().empty());
    }

    void monitorTileOpensTheDialog() {
        fx_->addDevice(ConsoleFixture::device(5, {{"device_name", "五号罐"}}));
        main_ = fx_->makeMain();
        QVERIFY(main_ && main_->monitor_ui());
        QString seen;
        ModalRunner::setHook([&seen](QDialog& d) {
            if (auto* h = qobject_cast<History*>(&d))
                seen = h->id_label->text() + "|" + h->name_label->text();
            return int(QDialog::Accepted);
        });
        QPushButton* history = nullptr;
        for (QPushButton* b : main_->page_widget(Main::MonitorPage)->findChildren<QPushButton*>())
            if (!b->icon().isNull() && b->text().isEmpty()) history = b;
        QVERIFY(history);
        history->click();
        ModalRunner::setHook({});
        QCOMPARE(seen, QStringLiteral("ID: 205|五号罐"));
    }

private:
    ostrel::test::Workbook readExport() {
        const auto files = home_->desktopFiles();
        if (files.size() != 1) return {};
        return ostrel::test::readWorkbook(home_->desktop() + "/" + files.front());
    }

    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Main> main_;
};

QTEST_MAIN(HistoryTest)
#include "HistoryTest.moc"
