// The alarm history page: layout, listed rows and red cells, the stored search
// state, paging with its notices, the pager replaced per search, the reset on
// showing the page, and the export read back with libfreexl.

#include <QDateTime>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "BoxCapture.h"
#include "ConsoleFixture.h"
#include "HistoryFixture.h"
#include "XlsReadBack.h"
#include "console/AlarmHistory.h"
#include "console/HistoryParts.h"
#include "console/Main.h"
#include "console/Page_Obj.h"

using namespace ostrel;
using ostrel::test::addHistory;
using ostrel::test::BoxCapture;
using ostrel::test::ConsoleFixture;
using ostrel::test::historyRow;
using ostrel::test::TempHome;

Q_DECLARE_METATYPE(ostrel::Value)

namespace {

constexpr int64_t NOW = ConsoleFixture::NOW;

QString timeText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList rowOf(const QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

bool isRed(const QTableWidget* table, int r, int c) {
    return table->item(r, c)->foreground().color() == QColor(255, 0, 0);
}

std::vector<std::string> utf8(const QStringList& cells) {
    std::vector<std::string> out;
    for (const QString& c : cells) out.push_back(c.toStdString());
    return out;
}

const std::vector<std::string> kHeader = {"储罐名称", "ID",     "液位 %",      "液位高度 cm",
                                          "压力 MPa", "温度 ℃", "介质质量 kg", "时间"};

// Presses the pager button with this text.
void press(Page_Obj* pager, const QString& text) {
    for (QPushButton* b : pager->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    QFAIL(qPrintable("no pager button " + text));
}

// The platform style's choice of a table row's height, as a screen of another
// resolution would make it.
class RowHeightStyle : public QProxyStyle {
public:
    explicit RowHeightStyle(int rowHeight)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), row_(rowHeight) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_HeaderDefaultSectionSizeVertical) return row_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int row_;
};

}  // namespace

class AlarmHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx_ = std::make_unique<ConsoleFixture>();
        home_ = std::make_unique<TempHome>();
    }
    void cleanup() {
        main_.reset();
        style_.reset();
        home_.reset();
        fx_.reset();
    }

    void layoutOfThePage() {
        AlarmHistory* page = open();
        QVERIFY(page->select_input);
        QWidget* bar = page->select_input->parentWidget();
        QCOMPARE(bar->objectName(), QStringLiteral("body_search"));
        QCOMPARE(bar->size(), QSize(1920 - 50, 30));
        QCOMPARE(page->select_input->placeholderText(),
                 QStringLiteral("支持设备名称、仪表ID号搜索"));
        QCOMPARE(page->select_input->size(), QSize(180, 30));
        for (QDateTimeEdit* e : {page->start_date, page->end_date}) {
            QCOMPARE(e->objectName(), QStringLiteral("select_date"));
            QCOMPARE(e->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY(e->calendarPopup());
        }
        const QDateTime now = QDateTime::fromSecsSinceEpoch(NOW);
        QCOMPARE(page->start_date->dateTime(), now.addMonths(-1));
        QCOMPARE(page->end_date->dateTime(), now);
        QCOMPARE(page->search_btn->text(), QStringLiteral("搜索"));
        QCOMPARE(page->cancel_btn->text(), QStringLiteral("取消"));
        QCOMPARE(page->export_btn->text(), QStringLiteral("导出数据"));
        QCOMPARE(page->export_btn->width(), 100);
        QCOMPARE(page->export_btn->cursor().shape(), Qt::PointingHandCursor);

        QTableWidget* table = page->table;
        QCOMPARE(table->size(), QSize(1920 - 50, 489));
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(utf8(headers), kHeader);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(7), QHeaderView::ResizeToContents);
        QVERIFY(!table->verticalHeader()->isVisible());
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(page->page_block->findChildren<Page_Obj*>().size(), 1);
        QVERIFY(main_->page_widget(Main::AlarmHistoryPage)->layout());
        // The pager row comes without its own export button.
        for (QPushButton* b : page->page_object->findChildren<QPushButton*>())
            QVERIFY(b->text() != QStringLiteral("导出数据"));
    }

    // What makes a record an alarm record and a cell red.
    void listedRowsAndRedCells_data() {
        QTest::addColumn<Value>("percentStatus");
        QTest::addColumn<Value>("pressureStatus");
        QTest::addColumn<Value>("temperatureStatus");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QList<int>>("red");
        QTest::newRow("level high") << Value(2) << Value(0) << Value(0) << true << QList<int>{2};
        QTest::newRow("pressure fault")
            << Value(0) << Value(120) << Value(0) << true << QList<int>{4};
        QTest::newRow("level low and temperature high")
            << Value(1) << Value(0) << Value(2) << true << QList<int>{2, 5};
        QTest::newRow("level with status 4 beside it")
            << Value(2) << Value(4) << Value(4) << true << QList<int>{2};
        QTest::newRow("temperature 132 stays plain")
            << Value(2) << Value(0) << Value(132) << true << QList<int>{2};
        QTest::newRow("temperature fault on a listed row")
            << Value(0) << Value(1) << Value(130) << true << QList<int>{4, 5};
        QTest::newRow("no level status, pressure high")
            << Value() << Value(2) << Value(0) << true << QList<int>{4};
        QTest::newRow("only the temperature")
            << Value(0) << Value(0) << Value(2) << false << QList<int>{};
        QTest::newRow("status 4 is no alarm")
            << Value(4) << Value(4) << Value(2) << false << QList<int>{};
    }
    void listedRowsAndRedCells() {
        QFETCH(Value, percentStatus);
        QFETCH(Value, pressureStatus);
        QFETCH(Value, temperatureStatus);
        QFETCH(bool, listed);
        QFETCH(QList<int>, red);
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(),
                   {historyRow(1, NOW - 100,
                               {{"percent_status", percentStatus},
                                {"pressure_status", pressureStatus},
                                {"temperature_status", temperatureStatus}})});
        AlarmHistory* page = open();
        QCOMPARE(page->table->rowCount(), listed ? 1 : 0);
        QCOMPARE(page->page_object->showTotalPage(), listed ? 1 : 0);
        if (!listed) return;
        for (int c = 0; c < 8; ++c) QCOMPARE(isRed(page->table, 0, c), red.contains(c));
        for (int c = 0; c < 8; ++c)
            QCOMPARE(page->table->item(0, c)->textAlignment(), int(Qt::AlignCenter));
        if (temperatureStatus == Value(132))
            QCOMPARE(page->table->item(0, 5)->text(), QStringLiteral("-"));
    }

    void cellTexts() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(),
                   {historyRow(1, NOW - 100,
                               {{"percent", 45.678},
                                {"percent_status", 2},
                                {"pressure", 0.5},
                                {"temperature", -162.04},
                                {"quality", 1234.56},
                                {"liquid_height", 87}}),
                    historyRow(1, NOW - 200, {{"percent_status", 113}, {"quality", 99.0}})});
        AlarmHistory* page = open();
        QCOMPARE(page->table->rowCount(), 2);
        QCOMPARE(rowOf(page->table, 0), (QStringList{"罐1", "201", "45.68", "87", "0.500", "-162.0",
                                                     "1234.6", timeText(NOW - 100)}));
        // An error-coded level hides the level and the mass.
        QCOMPARE(rowOf(page->table, 1).mid(2, 5),
                 (QStringList{"-", "120", "0.500", "-162.0", "-"}));
    }

    void instrumentWithoutANameShowsADash() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", ""}}));
        addHistory(fx_->install().dbPath(),
                   {historyRow(1, NOW - 100, {{"percent_status", 2}}),
                    historyRow(9, NOW - 50, {{"pressure_status", 2}})});  // no realtime row
        AlarmHistory* page = open();
        QCOMPARE(page->table->rowCount(), 2);
        QCOMPARE(page->table->item(0, 0)->text(), QStringLiteral("-"));
        QCOMPARE(page->table->item(0, 1)->text(), QStringLiteral("209"));
        QCOMPARE(page->table->item(1, 0)->text(), QStringLiteral("-"));

        BoxCapture boxes;
        QVERIFY(page->export_data(page->search_data, page->start_time, page->end_time));
        const auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        QCOMPARE(book.sheets.at(0).rows.size(), size_t(3));
        QCOMPARE(book.sheets[0].rows[1][0], std::string("-"));
        QCOMPARE(book.sheets[0].rows[2][0], std::string("-"));
    }

    void pagingWalksTheStoredResult() {
        fx_->addDevice(ConsoleFixture::device(1));
        Records rows;
        for (int i = 0; i < 31; ++i)
            rows.push_back(historyRow(1, NOW - 60 * (i + 1), {{"percent_status", 2}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        BoxCapture boxes;
        QCOMPARE(page->page_object->showTotalPage(), 3);
        QCOMPARE(page->table->rowCount(), 15);
        QCOMPARE(page->table->item(0, 7)->text(), timeText(NOW - 60));

        press(page->page_object, "下一页>");
        QCOMPARE(page->page_object->curPage->text(), QStringLiteral("2"));
        QCOMPARE(page->table->item(0, 7)->text(), timeText(NOW - 60 * 16));
        press(page->page_object, "尾页");
        QCOMPARE(page->table->rowCount(), 1);
        QCOMPARE(page->table->item(0, 7)->text(), timeText(NOW - 60 * 31));
        press(page->page_object, "下一页>");
        QCOMPARE(boxes.texts(), QStringList{"已经是最后一页了"});
        QCOMPARE(page->table->rowCount(), 1);
        page->page_object->skipPage->setText(QStringLiteral("4"));
        press(page->page_object, "确定");
        QCOMPARE(boxes.texts().last(), QStringLiteral("跳转页码超出范围"));
        QCOMPARE(page->page_object->curPage->text(), QStringLiteral("3"));
        page->page_object->skipPage->clear();
        press(page->page_object, "确定");
        QCOMPARE(boxes.boxes().size(), size_t(2));
        QCOMPARE(page->table->rowCount(), 1);
        press(page->page_object, "首页");
        QCOMPARE(page->table->rowCount(), 15);
        press(page->page_object, "<上一页");
        QCOMPARE(boxes.texts().last(), QStringLiteral("已经是第一页了"));
    }

    // A full page shows all 15 rows below the header, none cut, no scrolling,
    // whatever row height the platform's style would choose: it grows with the
    // screen's resolution (30 px at 96 dpi, 31 px at 100 dpi).
    void fullPageFitsTheTable_data() {
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<int>("styleRow");
        QTest::newRow("1920 x 1080, 96 dpi") << QSize(1920, 1080) << 30;
        QTest::newRow("1366 x 768, 96 dpi") << QSize(1366, 768) << 30;
        QTest::newRow("1920 x 1080, 100 dpi") << QSize(1920, 1080) << 31;
        QTest::newRow("1366 x 768, 120 dpi") << QSize(1366, 768) << 38;
    }
    void fullPageFitsTheTable() {
        QFETCH(QSize, desktop);
        QFETCH(int, styleRow);
        home_.reset();
        fx_.reset();  // one installation at a time
        fx_ = std::make_unique<ConsoleFixture>(desktop);
        home_ = std::make_unique<TempHome>();
        fx_->addDevice(ConsoleFixture::device(1));
        Records rows;
        for (int i = 0; i < 20; ++i)
            rows.push_back(historyRow(1, NOW - 60 * (i + 1), {{"percent_status", 2}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        QTableWidget* table = page->table;
        style_ = std::make_unique<RowHeightStyle>(styleRow);
        table->verticalHeader()->setStyle(style_.get());
        table->setRowCount(0);  // the rows of the next search take the style's height
        main_->show();
        main_->navigation_button(Main::AlarmHistoryPage)->click();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        QApplication::processEvents();
        QCOMPARE(table->rowCount(), 15);
        const int bottom = table->rowViewportPosition(14) + table->rowHeight(14);
        QVERIFY2(bottom <= table->viewport()->height(),
                 qPrintable(QStringLiteral("row 15 ends at %1 in a %2 px viewport")
                                .arg(bottom)
                                .arg(table->viewport()->height())));
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        // Filled, not padded: a 16th row would not fit.
        QVERIFY(bottom + table->rowHeight(14) > table->viewport()->height());
    }

    void searchReplacesThePager() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "东区储罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", "西区储罐"}}));
        Records rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(historyRow(i % 2 ? 1 : 2, NOW - 60 * (i + 1), {{"percent_status", 2}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        BoxCapture boxes;
        QCOMPARE(page->page_object->showTotalPage(), 3);
        press(page->page_object, "下一页>");
        QPointer<Page_Obj> old = page->page_object;

        page->select_input->setText(QStringLiteral("东区"));
        page->search_btn->click();
        QVERIFY(old.isNull());
        QVERIFY(page->page_object);
        QCOMPARE(page->page_block->findChildren<Page_Obj*>().size(), 1);
        QCOMPARE(page->page_object->showTotalPage(), 2);
        QCOMPARE(page->page_object->curPage->text(), QStringLiteral("1"));
        QCOMPARE(page->search_data, QStringLiteral("东区"));
        for (int r = 0; r < page->table->rowCount(); ++r)
            QCOMPARE(page->table->item(r, 1)->text(), QStringLiteral("201"));

        // A product id matches as well; an end before the start lists nothing.
        page->select_input->setText(QStringLiteral("202"));
        page->search_btn->click();
        QCOMPARE(page->page_object->showTotalPage(), 2);
        QCOMPARE(page->table->item(0, 1)->text(), QStringLiteral("202"));
        page->end_date->setDateTime(page->start_date->dateTime().addSecs(-1));
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 0);
        QCOMPARE(page->page_object->showTotalPage(), 0);
        QVERIFY(boxes.boxes().empty());
    }

    // Paging and export keep to the last search, whatever the editors show now.
    void storedSearchStateRulesPagingAndExport() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "甲罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", "乙罐"}}));
        Records rows;
        for (int i = 0; i < 20; ++i)
            rows.push_back(historyRow(1, NOW - 60 * (i + 1), {{"percent_status", 2}}));
        for (int i = 0; i < 5; ++i)
            rows.push_back(historyRow(2, NOW - 30 * (i + 1), {{"pressure_status", 1}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        BoxCapture boxes;
        page->select_input->setText(QStringLiteral("甲"));
        page->search_btn->click();
        QCOMPARE(page->page_object->showTotalPage(), 2);

        page->select_input->setText(QStringLiteral("乙"));
        page->start_date->setDateTime(QDateTime::fromSecsSinceEpoch(NOW - 90));
        press(page->page_object, "下一页>");
        QCOMPARE(page->table->rowCount(), 5);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(page->table->item(r, 0)->text(), QStringLiteral("甲罐"));
        QCOMPARE(page->search_data, QStringLiteral("甲"));

        page->export_btn->click();
        QCOMPARE(boxes.boxes().size(), size_t(1));
        const auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        const auto& sheet = book.sheets.at(0);
        QCOMPARE(sheet.rows.size(), size_t(21));
        QCOMPARE(sheet.rows[0], kHeader);
        for (int i = 0; i < 20; ++i) {
            const std::vector<std::string> want = {
                "甲罐",  "201",    "50.00",  "120",
                "0.500", "-162.0", "1234.5", timeText(NOW - 60 * (i + 1)).toStdString()};
            QCOMPARE(sheet.rows[i + 1], want);
        }
    }

    void exportWithNoMatchesHoldsTheHeaderAndShowsSuccess() {
        AlarmHistory* page = open();
        BoxCapture boxes;
        page->export_btn->click();
        const QString name = QDateTime::fromSecsSinceEpoch(NOW).toString("yyyyMMddHHmmss") + ".xls";
        QCOMPARE(home_->desktopFiles(), std::vector<std::string>{name.toStdString()});
        const auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        QCOMPARE(book.sheets.size(), size_t(1));
        QCOMPARE(book.sheets[0].name, std::string("Sheet1"));
        QCOMPARE(book.sheets[0].rows.size(), size_t(1));
        QCOMPARE(book.sheets[0].rows[0], kHeader);

        QCOMPARE(boxes.boxes().size(), size_t(1));
        const auto& box = boxes.boxes().front();
        QCOMPARE(box.title, QStringLiteral("消息"));
        QCOMPARE(box.text, QStringLiteral("已保存到桌面, 名称为:") + name);
        QCOMPARE(box.buttons, QStringList{"确定"});
        QCOMPARE(box.roles.front(), QMessageBox::YesRole);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QVERIFY(box.hasPixmap);
        QVERIFY(box.modal);
        QVERIFY(box.flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(box.flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!box.flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!box.flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    void exportOfHundredRowsWithChineseText() {
        Records rows;
        for (uint32_t d = 1; d <= 4; ++d)
            fx_->addDevice(ConsoleFixture::device(
                d, {{"device_name", "液氧储罐" + std::to_string(d) + "号（东）"}}));
        for (int i = 0; i < 100; ++i)
            rows.push_back(historyRow(1 + i % 4, NOW - 37 * (i + 1),
                                      {{"percent", 10.0 + i * 0.25},
                                       {"percent_status", 1 + i % 2},
                                       {"temperature_status", i % 3 ? 0 : 2},
                                       {"liquid_height", i}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        BoxCapture boxes;
        QVERIFY(page->export_data(page->search_data, page->start_time, page->end_time));
        const auto book = readExport();
        QVERIFY2(book.ok, book.error.c_str());
        const auto& sheet = book.sheets.at(0);
        QCOMPARE(sheet.rows.size(), size_t(101));
        QVERIFY(sheet.nonText.empty());
        for (int i = 0; i < 100; ++i) {
            const uint32_t d = 1 + i % 4;
            const std::vector<std::string> want = {
                "液氧储罐" + std::to_string(d) + "号（东）",
                "20" + std::to_string(d),
                QString::number(10.0 + i * 0.25, 'f', 2).toStdString(),
                std::to_string(i),
                "0.500",
                "-162.0",
                "1234.5",
                timeText(NOW - 37 * (i + 1)).toStdString()};
            QCOMPARE(sheet.rows[i + 1], want);
        }
    }

    void secondExportInTheSameSecondReplacesTheFirst() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(), {historyRow(1, NOW - 10, {{"percent_status", 2}}),
                                             historyRow(1, NOW - 20, {{"percent_status", 2}})});
        AlarmHistory* page = open();
        BoxCapture boxes;
        QVERIFY(page->export_data(QString(), QString(), QString()));
        QCOMPARE(readExport().sheets.at(0).rows.size(), size_t(3));
        QVERIFY(page->export_data(QStringLiteral("no such tank"), QString(), QString()));
        QCOMPARE(home_->desktopFiles().size(), size_t(1));
        QCOMPARE(readExport().sheets.at(0).rows.size(), size_t(1));
        QCOMPARE(boxes.boxes().size(), size_t(2));
    }

    void exportCreatesTheDesktopFolderOfTheSystem() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(), {historyRow(1, NOW - 10, {{"percent_status", 2}})});
        AlarmHistory* page = open();
        BoxCapture boxes;
        // The desktop's own folder name, missing until the export makes it.
        TempHome chinese(false, "桌面");
        QVERIFY(page->export_data(QString(), QString(), QString()));
        QCOMPARE(chinese.desktopFiles().size(), size_t(1));
        QVERIFY(!std::filesystem::exists(chinese.home() + "/Desktop"));
        QCOMPARE(boxes.texts(), QStringList{HistoryParts::successText(
                                    QString::fromStdString(chinese.desktopFiles().front()))});
    }

    void failedExportsWriteNothingAndSayWhy() {
        AlarmHistory* page = open();
        BoxCapture boxes;
        auto lastBoxIsFailure = [&boxes] {
            return !boxes.boxes().empty() && boxes.boxes().back().title == "导出数据" &&
                   boxes.boxes().back().text.startsWith("导出失败");
        };
        {
            // The desktop folder's name is taken by a file.
            TempHome blocked(false);
            std::ofstream(blocked.desktop()) << "not a folder";
            QVERIFY(!page->export_data(QString(), QString(), QString()));
            QVERIFY(std::filesystem::is_regular_file(blocked.desktop()));
            QVERIFY(lastBoxIsFailure());
        }
        QVERIFY(fx_->install().errorLogText().find("is not a folder") != std::string::npos);

        // The target name is taken by something that cannot be replaced.
        boxes.clear();
        const std::string name =
            QDateTime::fromSecsSinceEpoch(NOW).toString("yyyyMMddHHmmss").toStdString() + ".xls";
        std::filesystem::create_directories(home_->desktop() + "/" + name + "/inside");
        QVERIFY(!page->export_data(QString(), QString(), QString()));
        QCOMPARE(home_->desktopFiles(), std::vector<std::string>{name});
        QVERIFY(std::filesystem::exists(home_->desktop() + "/" + name + "/inside"));
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QVERIFY(lastBoxIsFailure());
        QVERIFY(boxes.boxes().back().text.contains(QString::fromStdString(name)));
        QVERIFY(fx_->install().errorLogText().find("export failed") != std::string::npos);

        // A store that cannot be read.
        boxes.clear();
        std::filesystem::remove(fx_->install().dbPath());
        std::filesystem::create_directories(fx_->install().dbPath());
        std::filesystem::remove_all(home_->desktop() + "/" + name);
        QVERIFY(!page->export_data(QString(), QString(), QString()));
        QVERIFY(home_->desktopFiles().empty());
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QVERIFY(lastBoxIsFailure());
    }

    void largeExportShowsProgressAndCanBeCancelled() {
        fx_->addDevice(ConsoleFixture::device(1));
        Records rows;
        for (int i = 0; i < 3500; ++i)
            rows.push_back(historyRow(1, NOW - (i + 1), {{"percent_status", 2}}));
        addHistory(fx_->install().dbPath(), rows);
        AlarmHistory* page = open();
        BoxCapture boxes;

        bool sawProgress = false;
        auto watch = [&sawProgress](bool cancel) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QProgressDialog*>(w)) {
                    sawProgress = true;
                    if (cancel) p->cancel();
                }
        };
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { watch(true); });
        timer.start(0);
        QVERIFY(!page->export_data(QString(), QString(), QString()));
        timer.stop();
        QVERIFY(sawProgress);
        QVERIFY(home_->desktopFiles().empty());
        QVERIFY(boxes.boxes().empty());

        sawProgress = false;
        QTimer look;
        connect(&look, &QTimer::timeout, [&] { watch(false); });
        look.start(0);
        QVERIFY(page->export_data(QString(), QString(), QString()));
        look.stop();
        QVERIFY(sawProgress);
        QCOMPARE(readExport().sheets.at(0).rows.size(), size_t(3501));
        QCOMPARE(boxes.boxes().size(), size_t(1));
    }

    void cancelAndShowingThePageResetTheSearch() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(),
                   {historyRow(1, NOW - 40 * 86400, {{"percent_status", 2}}),
                    historyRow(1, NOW - 100, {{"percent_status", 2}})});
        AlarmHistory* page = open();
        QCOMPARE(page->table->rowCount(), 1);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(NOW);

        for (int way = 0; way < 2; ++way) {
            page->select_input->setText(QStringLiteral("x"));
            page->start_date->setDateTime(now.addDays(-60));
            page->search_btn->click();
            QCOMPARE(page->table->rowCount(), 0);
            page->end_date->setDateTime(now.addDays(-50));

            fx_->clock().advanceMillis(5000);
            if (way == 0)
                page->cancel_btn->click();
            else
                main_->display(main_->navigation_button(Main::AlarmHistoryPage),
                               Main::AlarmHistoryPage);
            const QDateTime later = QDateTime::fromSecsSinceEpoch(fx_->clock().nowSeconds());
            QVERIFY(page->select_input->text().isEmpty());
            QCOMPARE(page->start_date->dateTime(), later.addMonths(-1));
            QCOMPARE(page->end_date->dateTime(), later);
            QCOMPARE(page->search_data, QString());
            QCOMPARE(page->start_time, timeText(later.addMonths(-1).toSecsSinceEpoch()));
            QCOMPARE(page->table->rowCount(), 1);
            QCOMPARE(page->page_object->showTotalPage(), 1);
        }
    }

    void unreadableStoreLeavesTheRows() {
        fx_->addDevice(ConsoleFixture::device(1));
        addHistory(fx_->install().dbPath(), {historyRow(1, NOW - 100, {{"percent_status", 2}})});
        AlarmHistory* page = open();
        QPointer<Page_Obj> pager = page->page_object;
        std::filesystem::remove(fx_->install().dbPath());
        std::filesystem::create_directories(fx_->install().dbPath());
        page->search_btn->click();
        QCOMPARE(page->table->rowCount(), 1);
        QVERIFY(!pager.isNull());
        QVERIFY(fx_->install().errorLogText().find("alarm list could not be read") !=
                std::string::npos);
    }

private:
    AlarmHistory* open() {
        main_ = fx_->makeMain();
        if (!main_) qFatal("main window not built");
        AlarmHistory* page = main_->alarm_history_ui();
        if (!page || !page->table) qFatal("alarm history page not built");
        return page;
    }

    ostrel::test::Workbook readExport() {
        const auto files = home_->desktopFiles();
        if (files.size() != 1) return {};
        return ostrel::test::readWorkbook(home_->desktop() + "/" + files.front());
    }

    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Main> main_;
    std::unique_ptr<QStyle> style_;  // outlives the window that uses it
};

QTEST_MAIN(AlarmHistoryTest)
#include "AlarmHistoryTest.moc"
