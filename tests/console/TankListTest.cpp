// The tank list page: columns and headers, every cell rule, refills.

#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

#include <limits>

#include "ConsoleFixture.h"
#include "console/Main.h"
#include "console/TankList.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;

Q_DECLARE_METATYPE(ostrel::Record)

namespace {

constexpr int NAME = 0, ID = 1, LEVEL = 2, HEIGHT = 3, PRESSURE = 4, TEMPERATURE = 5, MASS = 6,
              MEDIUM = 7, VOLUME = 8, TIME = 9;

const QColor RED(255, 0, 0);
const QColor GREY(214, 214, 214);

bool isRed(const QTableWidgetItem* item) {
    return item->foreground().style() != Qt::NoBrush && item->foreground().color() == RED;
}

bool isGrey(const QTableWidgetItem* item) {
    return item->background().style() != Qt::NoBrush && item->background().color() == GREY;
}

}  // namespace

class TankListTest : public QObject {
    Q_OBJECT

private slots:
    void emptyTableHasTheHeaders();
    void cellRules_data();
    void cellRules();
    void offlineGreysOnlyTheTimeCell();
    void refillFollowsTheStore();
};

void TankListTest::emptyTableHasTheHeaders() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    QTableWidget* t = main->tank_list_ui()->table();
    QVERIFY(t);
    QCOMPARE(t->objectName(), QString("body_table_block"));
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(t->columnCount(), 10);
    const QStringList headers{"储罐名称", "ID",          "液位 %", "液位高度 cm", "压力 MPa",
                              "温度 ℃",   "介质重量 kg", "介质",   "公称容积 L",  "时间"};
    for (int c = 0; c < 10; ++c) {
        QCOMPARE(t->horizontalHeaderItem(c)->text(), headers[c]);
        const QHeaderView::ResizeMode mode =
            (c == NAME || c == TIME) ? QHeaderView::ResizeToContents : QHeaderView::Stretch;
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(c), mode);
    }
    QVERIFY(t->verticalHeader()->isHidden());
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(t->horizontalHeader()->styleSheet(),
             QString("QHeaderView::section { border: 1px solid "
                     "#ccc;border-right:0px;border-top:0px;height:35px; }"));
    QCOMPARE(t->parentWidget(), main->page_widget(Main::TankListPage));
}

void TankListTest::cellRules_data() {
    QTest::addColumn<Record>("fields");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("red");

    QTest::newRow("pressure over range: dash in red")
        << Record{{"pressure_status", 120}} << PRESSURE << "-" << true;
    QTest::newRow("pressure normal")
        << Record{{"pressure", 1.25}, {"pressure_status", 4}} << PRESSURE << "1.250" << false;
    QTest::newRow("unconfigured temperature: dash, normal colour")
        << Record{{"temperature_status", 132}} << TEMPERATURE << "-" << false;
    QTest::newRow("temperature high in red")
        << Record{{"temperature", 40.0}, {"temperature_status", 2}} << TEMPERATURE << "40.0"
        << true;
    QTest::newRow("level low in red")
        << Record{{"percent", 12.5}, {"percent_status", 1}} << LEVEL << "12.50" << true;
    QTest::newRow("mass of a low level in the normal colour")
        << Record{{"quality", 99.94}, {"percent_status", 1}} << MASS << "99.9" << false;
    QTest::newRow("missing level") << Record{{"percent", -32768}} << LEVEL << "-" << false;
    QTest::newRow("mass that could not be computed")
        << Record{{"quality", -32768}} << MASS << "-" << false;
    QTest::newRow("height") << Record{{"liquid_height", 87}} << HEIGHT << "87" << false;
    QTest::newRow("height missing") << Record{{"liquid_height", Value()}} << HEIGHT << "-" << false;
    QTest::newRow("name empty") << Record{{"device_name", ""}} << NAME << "-" << false;
    QTest::newRow("name missing") << Record{{"device_name", Value()}} << NAME << "-" << false;
    QTest::newRow("name") << Record{{"device_name", "二号罐"}} << NAME << "二号罐" << false;
    QTest::newRow("id") << Record{} << ID << "201" << false;
    QTest::newRow("medium CO2") << Record{{"media", 4}} << MEDIUM << "CO2" << false;
    QTest::newRow("medium LPG") << Record{{"media", 9}} << MEDIUM << "LPG" << false;
    QTest::newRow("medium unknown") << Record{{"media", 10}} << MEDIUM << "-" << false;
    QTest::newRow("medium missing") << Record{{"media", Value()}} << MEDIUM << "-" << false;
    QTest::newRow("nominal volume")
        << Record{{"nominal_volume", 30000}} << VOLUME << "30000" << false;
    QTest::newRow("nominal volume 0") << Record{{"nominal_volume", 0}} << VOLUME << "-" << false;
    QTest::newRow("nominal volume missing")
        << Record{{"nominal_volume", Value()}} << VOLUME << "-" << false;
    QTest::newRow("height not a number")
        << Record{{"liquid_height", "zz"}} << HEIGHT << "-" << false;
    QTest::newRow("nominal volume not a number")
        << Record{{"nominal_volume", "n"}} << VOLUME << "-" << false;
    QTest::newRow("time beyond the calendar")
        << Record{{"update_time", std::numeric_limits<long long>::min()}} << TIME << "-" << false;
    QTest::newRow("time in year 10000")
        << Record{{"update_time", 253402300800LL}} << TIME << "-" << false;
    QTest::newRow("time")
        << Record{{"update_time", 1700000000LL}} << TIME
        << QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss") << false;
}

void TankListTest::cellRules() {
    QFETCH(Record, fields);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, red);
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1, fields));
    auto main = env.makeMain();
    QVERIFY(main);
    QTableWidget* t = main->tank_list_ui()->table();
    QCOMPARE(t->rowCount(), 1);
    const QTableWidgetItem* item = t->item(0, column);
    QVERIFY(item);
    QCOMPARE(item->text(), text);
    QCOMPARE(isRed(item), red);
    QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
}

void TankListTest::offlineGreysOnlyTheTimeCell() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(
        1,
        {{"update_time", static_cast<long long>(ConsoleFixture::NOW - 901)}, {"pressure", 0.75}}));
    env.addDevice(ConsoleFixture::device(
        2, {{"update_time", static_cast<long long>(ConsoleFixture::NOW - 900)}}));
    env.addDevice(ConsoleFixture::device(3, {{"dataup_interval", Value()}}));
    auto main = env.makeMain();
    QVERIFY(main);
    QTableWidget* t = main->tank_list_ui()->table();
    QCOMPARE(t->rowCount(), 3);
    QVERIFY(isGrey(t->item(0, TIME)));
    QVERIFY(!isGrey(t->item(1, TIME)));
    QVERIFY(isGrey(t->item(2, TIME)));
    for (int c = 0; c < TIME; ++c) QVERIFY(!isGrey(t->item(0, c)));
    QCOMPARE(t->item(0, PRESSURE)->text(), QString("0.750"));  // offline keeps its last values
}

void TankListTest::refillFollowsTheStore() {
    ConsoleFixture env;
    for (uint32_t i = 1; i <= 3; ++i)
        env.addDevice(ConsoleFixture::device(i, {{"pressure_status", 2}}));
    auto main = env.makeMain();
    QVERIFY(main);
    TankList& list = *main->tank_list_ui();
    QTableWidget* t = list.table();
    QVERIFY(isRed(t->item(1, PRESSURE)));

    env.removeDevice("201");
    env.updateDevice("202", {{"pressure_status", 0}});
    list.update_table();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, ID)->text(), QString("202"));
    QCOMPARE(t->item(1, ID)->text(), QString("203"));
    QVERIFY(!isRed(t->item(0, PRESSURE)));
    QVERIFY(isRed(t->item(1, PRESSURE)));

    // A failed read keeps what the table showed.
    QVERIFY(QFile::remove(QString::fromStdString(env.install().dbPath())));
    const size_t before = env.errorLines();
    list.update_table();
    QCOMPARE(t->rowCount(), 2);
    QVERIFY(env.errorLines() > before);
}

QTEST_MAIN(TankListTest)
#include "TankListTest.moc"
