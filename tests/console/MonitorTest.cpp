// The scene monitor page: layout constants, tile states and pictures, level
// bar geometry, the grid places of new and vanished instruments.

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <limits>

#include "ConsoleFixture.h"
#include "console/DeviceRow.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "store/SQLConn.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;

Q_DECLARE_METATYPE(ostrel::Value)
Q_DECLARE_METATYPE(ostrel::Record)

namespace {

QPoint placeOf(const Monitor& monitor, const std::string& id) {
    const MonitorTile* tile = monitor.tile(id);
    if (!tile) return QPoint(-1, -1);
    const int index = monitor.grid()->indexOf(tile->block);
    if (index < 0) return QPoint(-2, -2);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    monitor.grid()->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    if (rowSpan != 1 || columnSpan != 6) return QPoint(-3, -3);
    return QPoint(column, row);
}

// The colour a state style names ("color:red;", "background:#159035;"); an
// empty style is the page's own text colour.
QColor colourOf(const QString& style) {
    if (style.isEmpty()) return QColor("#333333");
    return QColor(style.section(':', 1).remove(';'));
}

// Whether the tile part, drawn as the screen shows it, has a pixel of about `colour`.
bool drawnIn(const MonitorTile* tile, const TilePart* part, const QColor& colour) {
    const QImage image = tile->block->grab(part->geometry()).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

}  // namespace

class MonitorTest : public QObject {
    Q_OBJECT

private slots:
    void layoutConstants_data();
    void layoutConstants();
    void offlineRule_data();
    void offlineRule();
    void barGeometry_data();
    void barGeometry();

    void tilesFollowTheDesktopWidth_data();
    void tilesFollowTheDesktopWidth();
    void tileChildren();
    void tilePaintsItsPartsAsLabelsWould();
    void tileStates_data();
    void tileStates();
    void refreshUpdatesTilesInPlace();
    void everyRowGetsATileNamedOrNot();
    void untiledRowKeepsItsPlaceAndTheGridItsHeight();
    void vanishedInstrumentLosesItsTileLater();
    void failedReadLeavesThePage();
    void unchangedFileSkipsTheReadButNotTheClock();
    void historyButtonOpensTheDialogOfItsTile();
};

void MonitorTest::layoutConstants_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("leftVal");
    QTest::newRow("1920") << 1920 << 600 << 3 << 300 << 400;
    QTest::newRow("1600") << 1600 << 500 << 3 << 280 << 370;
    QTest::newRow("1440 takes the 1024 values") << 1440 << 468 << 2 << 280 << 370;
    QTest::newRow("1024") << 1024 << 468 << 2 << 280 << 370;
    QTest::newRow("1366") << 1366 << 630 << 2 << 300 << 400;
    QTest::newRow("1280") << 1280 << 590 << 2 << 300 << 400;
    QTest::newRow("1400") << 1400 << 650 << 2 << 300 << 400;
    QTest::newRow("2560") << 2560 << 468 << 2 << 280 << 370;
}

void MonitorTest::layoutConstants() {
    QFETCH(int, width);
    QFETCH(int, block);
    QFETCH(int, n);
    QFETCH(int, left);
    QFETCH(int, leftVal);
    const Monitor::Layout l = Monitor::layout_for(width);
    QCOMPARE(l.block_width, block);
    QCOMPARE(l.n, n);
    QCOMPARE(l.left_width, left);
    QCOMPARE(l.left_width_val, leftVal);
}

void MonitorTest::offlineRule_data() {
    QTest::addColumn<Value>("interval");
    QTest::addColumn<Value>("age");
    QTest::addColumn<bool>("offline");
    QTest::newRow("three intervals exactly") << Value(300) << Value(900) << false;
    QTest::newRow("one second more") << Value(300) << Value(901) << true;
    QTest::newRow("fresh report") << Value(300) << Value(0) << false;
    QTest::newRow("no interval") << Value() << Value(0) << true;
    QTest::newRow("interval as text") << Value("60") << Value(181) << true;
    QTest::newRow("no report time") << Value(300) << Value() << true;
    // Three intervals beyond the int64 range still mean "not reported for ages".
    QTest::newRow("interval 2^62, fresh report")
        << Value(4611686018427387904LL) << Value(0) << false;
    QTest::newRow("largest interval, fresh report")
        << Value(9223372036854775807LL) << Value(0) << false;
    QTest::newRow("interval just past a third of int64")
        << Value(3074457345618258603LL) << Value(0) << false;
    QTest::newRow("lowest interval")
        << Value(std::numeric_limits<long long>::min()) << Value(0) << true;
    QTest::newRow("interval 1e300 has no whole value") << Value(1e300) << Value(0) << true;
}

void MonitorTest::offlineRule() {
    QFETCH(Value, interval);
    QFETCH(Value, age);
    QFETCH(bool, offline);
    const int64_t now = ConsoleFixture::NOW;
    Record row{{"dataup_interval", interval}};
    row.set("update_time",
            age.isNull() ? Value() : Value(static_cast<long long>(now - age.asInt())));
    QCOMPARE(DeviceRow::is_offline(row, now), offline);
}

void MonitorTest::barGeometry_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QRect>("bar");
    QTest::newRow("level 50, vertical tank") << true << "50.00" << QRect(149, 120, 44, 60);
    QTest::newRow("level 50, horizontal tank") << false << "50.00" << QRect(120, 127, 100, 27);
    QTest::newRow("dash, vertical") << true << "-" << QRect(149, 180, 44, 0);
    QTest::newRow("dash, horizontal") << false << "-" << QRect(120, 155, 100, 0);
    QTest::newRow("full, vertical") << true << "100.00" << QRect(149, 60, 44, 120);
    QTest::newRow("12.34 truncated") << true << "12.34" << QRect(149, 165, 44, 14);
    QTest::newRow("overfilled stays in the track") << false << "104.20" << QRect(120, 100, 100, 55);
    QTest::newRow("below zero stays in the track") << true << "-3.00" << QRect(149, 180, 44, 0);
}

void MonitorTest::barGeometry() {
    QFETCH(bool, vertical);
    QFETCH(QString, shown);
    QFETCH(QRect, bar);
    const Monitor::Bar b = Monitor::bar_for(vertical, shown);
    QCOMPARE(QRect(b.x, b.y, b.width, b.height), bar);
}

void MonitorTest::tilesFollowTheDesktopWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QPoint>("fourth");
    QTest::addColumn<QSize>("inner");
    // inner: block_width * n + 13 * n by 272 * rows + 60, for four tiles
    QTest::newRow("1920: three to a row")
        << 1920 << QSize(600, 265) << QPoint(0, 1) << QSize(1839, 604);
    QTest::newRow("1440: two to a row")
        << 1440 << QSize(468, 265) << QPoint(6, 1) << QSize(962, 604);
    QTest::newRow("1600") << 1600 << QSize(500, 265) << QPoint(0, 1) << QSize(1539, 604);
}

void MonitorTest::tilesFollowTheDesktopWidth() {
    QFETCH(int, width);
    QFETCH(QSize, tile);
    QFETCH(QPoint, fourth);
    QFETCH(QSize, inner);
    ConsoleFixture env(QSize(width, 900));
    for (uint32_t i = 1; i <= 4; ++i) env.addDevice(ConsoleFixture::device(i));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    QCOMPARE(m.tile_count(), size_t(4));
    QCOMPARE(m.tile("201")->block->size(), tile);
    QCOMPARE(m.tile("201")->block->objectName(), QString("body_list_block"));
    QCOMPARE(placeOf(m, "201"), QPoint(0, 0));
    QCOMPARE(placeOf(m, "202"), QPoint(6, 0));
    QCOMPARE(placeOf(m, "204"), fourth);
    m.update_data();
    QCOMPARE(m.inner_widget()->size(), inner);
    QCOMPARE(m.grid()->contentsMargins(), QMargins(20, 5, 0, 60));
}

void MonitorTest::tileChildren() {
    ConsoleFixture env(QSize(1920, 1080));
    env.addDevice(ConsoleFixture::device(7, {{"device_name", "液氮罐"},
                                             {"media", 1},
                                             {"signal", 187},
                                             {"percent", 45.678},
                                             {"liquid_height", 0},
                                             {"pressure", 0.5},
                                             {"temperature", -162.04},
                                             {"quality", 1234.56}}));
    auto main = env.makeMain();
    QVERIFY(main);
    const MonitorTile* t = main->monitor_ui()->tile("207");
    QVERIFY(t);
    QCOMPARE(t->name->text(), QString("液氮罐"));
    QCOMPARE(t->name->pos(), QPoint(200, 5));
    QCOMPARE(t->status->pos(), QPoint(30, 30));
    QCOMPARE(t->media->text(), QString("N2"));
    QCOMPARE(t->media->geometry(), QRect(20, 70, 50, 20));
    QCOMPARE(t->tank->geometry(), QRect(70, 30, 200, 200));
    QCOMPARE(t->tank_picture, QString("chuguan_blue.png"));
    QCOMPARE(t->track->geometry(), QRect(149, 60, 44, 120));
    QCOMPARE(t->track->styleSheet(), QString("background:#e1e1e1;"));
    const QStringList captions{"液位 %", "液位高度 cm", "压力 MPa", "温度 ℃", "介质重量 kg"};
    const QStringList values{"45.68", "0", "0.500", "-162.0", "1234.6"};
    const int ys[] = {40, 70, 100, 130, 160};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(t->captions[size_t(i)]->text(), captions[i]);
        QCOMPARE(t->captions[size_t(i)]->objectName(), QString("data_field"));
        QCOMPARE(t->captions[size_t(i)]->pos(), QPoint(300, ys[i]));
        QCOMPARE(t->values[size_t(i)]->text(), values[i]);
        QCOMPARE(t->values[size_t(i)]->objectName(), QString("data_val"));
        QCOMPARE(t->values[size_t(i)]->geometry(), QRect(400, ys[i], 80, 20));
    }
    QCOMPARE(t->trends[0]->geometry(), QRect(460, 40, 20, 20));
    QCOMPARE(t->trends[1]->geometry(), QRect(460, 100, 20, 20));
    QCOMPARE(t->trends[2]->geometry(), QRect(460, 130, 20, 20));
    QCOMPARE(t->signal_icon->geometry(), QRect(10, 240, 16, 16));
    QCOMPARE(t->signal->text(), QString("187"));
    QCOMPARE(t->signal->pos(), QPoint(30, 233));
    QCOMPARE(t->id->text(), QString("ID: 207"));
    QCOMPARE(t->id->pos(), QPoint(70, 240));
    QCOMPARE(
        t->time->text(),
        QDateTime::fromSecsSinceEpoch(ConsoleFixture::NOW - 60).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(t->time->pos(), QPoint(200, 240));
    QCOMPARE(t->history->pos(), QPoint(550, 230));
    QCOMPARE(t->history->cursor().shape(), Qt::PointingHandCursor);
}

// The tile paints its captions, values, media, id and time itself; each must
// look exactly as a label of the same name, style and place in a tile would.
void MonitorTest::tilePaintsItsPartsAsLabelsWould() {
    ConsoleFixture env(QSize(1920, 1080));
    env.addDevice(
        ConsoleFixture::device(7, {{"media", 1}, {"percent", 45.678}, {"liquid_height", 231}}));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    const MonitorTile* t = m.tile("207");
    QVERIFY(t);

    QWidget reference(m.inner_widget());
    reference.setObjectName("body_list_block");
    reference.setFixedSize(t->block->size());
    struct Case {
        const TilePart* part;
        const char* objectName;
        const char* style;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {t->captions[0], "data_field", nullptr, Qt::AlignLeft | Qt::AlignVCenter},
        {t->captions[4], "data_field", nullptr, Qt::AlignLeft | Qt::AlignVCenter},
        {t->values[MonitorTile::Height], "data_val", nullptr, Qt::AlignLeft | Qt::AlignVCenter},
        {t->media, nullptr, "font-size:16px;font-family:Arial;font-weight:bold;", Qt::AlignCenter},
        {t->id, nullptr, "font-size:12px;color:#666666;font-family:Arial;",
         Qt::AlignLeft | Qt::AlignVCenter},
        {t->time, nullptr, "color:#666666;font-family:Arial;", Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const Case& c : cases) {
        QVERIFY(!c.part->text().isEmpty());
        auto* label = new QLabel(c.part->text(), &reference);
        if (c.objectName) label->setObjectName(c.objectName);
        if (c.style) label->setStyleSheet(c.style);
        label->setAlignment(c.alignment);
        label->setGeometry(c.part->geometry());
        const QImage painted = t->block->grab(c.part->geometry()).toImage();
        const QImage drawn = reference.grab(c.part->geometry()).toImage();
        QVERIFY2(painted == drawn, qPrintable(c.part->text()));
        delete label;
    }
}

void MonitorTest::tileStates_data() {
    QTest::addColumn<Record>("fields");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QStringList>("colours");  // level, pressure, temperature
    QTest::addColumn<QStringList>("trends");   // level, pressure, temperature
    QTest::addColumn<QStringList>("shown");    // level, pressure, temperature

    const QString normal = "alarm_normal.svg";
    QTest::newRow("online, level high")
        << Record{{"percent_status", 2}} << "status_alarm.png"
        << "background:red;" << QStringList{"color:red;", "color:black;", "color:black;"}
        << QStringList{"alarm_up.svg", normal, normal} << QStringList{"50.00", "0.500", "-162.0"};
    // Offline tiles grey their values: the last known ones, not live.
    const QString grey = "color:#999999;";
    QTest::newRow("offline, level low")
        << Record{{"percent_status", 1},
                  {"update_time", static_cast<long long>(ConsoleFixture::NOW - 901)}}
        << "status_out.png"
        << "background:#5d5d5d;" << QStringList{grey, grey, grey}
        << QStringList{"alarm_down.svg", normal, normal} << QStringList{"50.00", "0.500", "-162.0"};
    QTest::newRow("no report interval hides an alarm")
        << Record{{"pressure_status", 2}, {"dataup_interval", Value()}} << "status_out.png"
        << "background:#5d5d5d;" << QStringList{grey, grey, grey}
        << QStringList{normal, "alarm_up.svg", normal} << QStringList{"50.00", "0.500", "-162.0"};
    QTest::newRow("pressure fault: level bar stays green")
        << Record{{"pressure_status", 120}} << "status_alarm.png"
        << "background:#159035;" << QStringList{"color:black;", "color:red;", "color:black;"}
        << QStringList{normal, normal, normal} << QStringList{"50.00", "-", "-162.0"};
    QTest::newRow("unconfigured temperature is normal")
        << Record{{"temperature_status", 132}} << "status_normal.png"
        << "background:#159035;" << QStringList{"color:black;", "color:black;", "color:black;"}
        << QStringList{normal, normal, normal} << QStringList{"50.00", "0.500", "-"};
    QTest::newRow("temperature low")
        << Record{{"temperature_status", 1}} << "status_alarm.png"
        << "background:#159035;" << QStringList{"color:black;", "color:black;", "color:red;"}
        << QStringList{normal, normal, "alarm_down.svg"} << QStringList{"50.00", "0.500", "-162.0"};
    QTest::newRow("level fault shows dash and no bar")
        << Record{{"percent_status", 113}} << "status_alarm.png"
        << "background:red;" << QStringList{"color:red;", "color:black;", "color:black;"}
        << QStringList{normal, normal, normal} << QStringList{"-", "0.500", "-162.0"};
    QTest::newRow("normal") << Record{{"percent_status", 4}} << "status_normal.png"
                            << "background:#159035;"
                            << QStringList{"color:black;", "color:black;", "color:black;"}
                            << QStringList{normal, normal, normal}
                            << QStringList{"50.00", "0.500", "-162.0"};
}

void MonitorTest::tileStates() {
    QFETCH(Record, fields);
    QFETCH(QString, picture);
    QFETCH(QString, bar);
    QFETCH(QStringList, colours);
    QFETCH(QStringList, trends);
    QFETCH(QStringList, shown);
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1, fields));
    auto main = env.makeMain();
    QVERIFY(main);
    const MonitorTile* t = main->monitor_ui()->tile("201");
    QVERIFY(t);
    QCOMPARE(t->status_picture, picture);
    QCOMPARE(t->bar->colour(), colourOf(bar));
    QCOMPARE(t->values[MonitorTile::Level]->colour(), colourOf(colours[0]));
    QCOMPARE(t->values[MonitorTile::Pressure]->colour(), colourOf(colours[1]));
    QCOMPARE(t->values[MonitorTile::Temperature]->colour(), colourOf(colours[2]));
    const QString quiet = picture == "status_out.png" ? QString("color:#999999;") : QString();
    QCOMPARE(t->values[MonitorTile::Height]->colour(), colourOf(quiet));
    QCOMPARE(t->values[MonitorTile::Mass]->colour(), colourOf(quiet));
    if (t->bar->height() > 0) QVERIFY(drawnIn(t, t->bar, colourOf(bar)));
    QCOMPARE(t->trend_pictures[MonitorTile::LevelTrend], trends[0]);
    QCOMPARE(t->trend_pictures[MonitorTile::PressureTrend], trends[1]);
    QCOMPARE(t->trend_pictures[MonitorTile::TemperatureTrend], trends[2]);
    QCOMPARE(t->values[MonitorTile::Level]->text(), shown[0]);
    QCOMPARE(t->values[MonitorTile::Pressure]->text(), shown[1]);
    QCOMPARE(t->values[MonitorTile::Temperature]->text(), shown[2]);
    if (shown[0] == "-") QCOMPARE(t->bar->height(), 0);
}

void MonitorTest::refreshUpdatesTilesInPlace() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    const MonitorTile* before = m.tile("201");
    QWidget* block = before->block;
    const TilePart* level = before->values[MonitorTile::Level];

    env.updateDevice("201", {{"percent", 80.0},
                             {"percent_status", 2},
                             {"vessel_type", 1},
                             {"media", 42},
                             {"device_name", ""},
                             {"signal", Value()}});
    m.update_data();
    const MonitorTile* after = m.tile("201");
    QCOMPARE(after->block, block);
    QCOMPARE(after->values[MonitorTile::Level], level);
    QCOMPARE(level->text(), QString("80.00"));
    QCOMPARE(after->values[MonitorTile::Level]->colour(), QColor(Qt::red));
    QVERIFY(drawnIn(after, level, QColor(Qt::red)));
    QCOMPARE(after->tank_picture, QString("woguan_blue.png"));
    QCOMPARE(after->track->geometry(), QRect(120, 100, 100, 55));
    QCOMPARE(after->bar->geometry(), QRect(120, 111, 100, 44));
    QCOMPARE(after->media->text(), QString("-"));
    QCOMPARE(after->name->text(), QString("201"));  // no name: the product id stands in
    QCOMPARE(after->signal->text(), QString("-"));

    // Back to normal: the red goes at the next refresh.
    env.updateDevice("201", {{"percent_status", 0}});
    m.update_data();
    QCOMPARE(after->values[MonitorTile::Level]->colour(), QColor(Qt::black));
    QVERIFY(!drawnIn(after, level, QColor(Qt::red)));
    QCOMPARE(after->status_picture, QString("status_normal.png"));
}

void MonitorTest::everyRowGetsATileNamedOrNot() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    // Reporting before the web service named it, and before its interval is known.
    env.addDevice(ConsoleFixture::device(2, {{"device_name", Value()}}));
    env.addDevice(ConsoleFixture::device(3, {{"dataup_interval", Value()}, {"device_name", ""}}));
    env.addDevice(ConsoleFixture::device(4));
    m.update_data();
    QCOMPARE(m.tile_count(), size_t(4));
    QVERIFY(m.tile("202"));
    QCOMPARE(m.tile("202")->name->text(), QString("202"));
    QCOMPARE(m.tile("202")->id->text(), QString("ID: 202"));
    QCOMPARE(m.tile("202")->status_picture, QString("status_normal.png"));
    QVERIFY(m.tile("202")->block->isVisibleTo(m.inner_widget()));
    QCOMPARE(m.tile("203")->name->text(), QString("203"));
    QCOMPARE(m.tile("203")->status_picture, QString("status_out.png"));  // no interval: offline
    QCOMPARE(placeOf(m, "202"), QPoint(6, 0));
    QCOMPARE(placeOf(m, "204"), QPoint(0, 1));

    env.updateDevice("202", {{"device_name", "新罐"}});
    m.update_data();
    QCOMPARE(m.tile("202")->name->text(), QString("新罐"));
}

void MonitorTest::untiledRowKeepsItsPlaceAndTheGridItsHeight() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    // A row without a product id has nothing to show; its place stays empty.
    env.addDevice(ConsoleFixture::device(2, {{"product_id", ""}}));
    env.addDevice(ConsoleFixture::device(3));
    env.addDevice(ConsoleFixture::device(4));
    m.update_data();
    QCOMPARE(m.tile_count(), size_t(3));
    QCOMPARE(placeOf(m, "203"), QPoint(12, 0));
    QCOMPARE(placeOf(m, "204"), QPoint(0, 1));
    // Two rows in use: sized by the last place, not by the three tiles.
    QCOMPARE(m.inner_widget()->size(), QSize(1839, 604));
    m.grid()->activate();
    const QRect last = m.tile("204")->block->geometry();
    const QRect above = m.tile("201")->block->geometry();
    QVERIFY2(last.top() >= above.bottom(), "the second row overlaps the first");
}

void MonitorTest::vanishedInstrumentLosesItsTileLater() {
    ConsoleFixture env;
    for (uint32_t i = 1; i <= 5; ++i) env.addDevice(ConsoleFixture::device(i));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    QPointer<QWidget> gone = m.tile("202")->block;
    QWidget* moved = m.tile("204")->block;

    env.removeDevice("202");
    m.update_data();
    QVERIFY(!m.tile("202"));
    QCOMPARE(m.tile_count(), size_t(4));
    QVERIFY(gone);  // deleted after the refresh, not inside it
    QVERIFY(!gone->isVisibleTo(m.inner_widget()));
    QCOMPARE(m.grid()->indexOf(gone.data()), -1);
    QVERIFY(!gone->grab().isNull());  // painted until it goes, its tile already gone: no part read
    QCOMPARE(placeOf(m, "203"), QPoint(6, 0));
    QCOMPARE(placeOf(m, "204"), QPoint(12, 0));
    QCOMPARE(placeOf(m, "205"), QPoint(0, 1));
    QCOMPARE(m.tile("204")->block, moved);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
}

void MonitorTest::failedReadLeavesThePage() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    QVERIFY(QFile::remove(QString::fromStdString(env.install().dbPath())));
    const size_t before = env.errorLines();
    m.update_data();
    QVERIFY(m.tile("201"));
    QVERIFY(env.errorLines() > before);
}

// A refresh reads only when the file changed, by any connection, the
// console's own included; the offline state still follows the clock.
void MonitorTest::unchangedFileSkipsTheReadButNotTheClock() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    Monitor& m = *main->monitor_ui();
    QVERIFY(SQLConn::insertOrUpdateOne(
        "UPDATE realtime_data SET percent = 12.5 WHERE product_id = '201'"));
    m.update_data();
    QCOMPARE(m.tile("201")->values[MonitorTile::Level]->text(), QString("12.50"));
    m.update_data();
    QCOMPARE(m.tile("201")->status_picture, QString("status_normal.png"));
    env.clock().advanceMillis(900 * 1000);
    m.update_data();
    QCOMPARE(m.tile("201")->status_picture, QString("status_out.png"));
    env.updateDevice("201", {{"update_time", static_cast<long long>(ConsoleFixture::NOW + 900)}});
    m.update_data();
    QCOMPARE(m.tile("201")->status_picture, QString("status_normal.png"));
}

void MonitorTest::historyButtonOpensTheDialogOfItsTile() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    env.addDevice(ConsoleFixture::device(2));
    auto main = env.makeMain();
    QVERIFY(main);
    QStringList opened;
    ModalRunner::setHook([&](QDialog& d) {
        if (auto* h = qobject_cast<History*>(&d)) opened << h->product_id;
        return 0;
    });
    main->monitor_ui()->tile("202")->history->click();
    QCOMPARE(opened, QStringList{"202"});
}

QTEST_MAIN(MonitorTest)
#include "MonitorTest.moc"
