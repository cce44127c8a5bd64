// The alarm pop-up: registration, contents, the answers "关闭" and "忽略",
// Escape, and the light-off rule with one and with two pop-ups.

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <mutex>

#include "ConsoleFixture.h"
#include "console/Alarm.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "core/Config.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;

Q_DECLARE_METATYPE(ostrel::Record)

namespace {

Record alarmFor(const std::string& id, List fields = {Value("pressure"), Value("percent")}) {
    return Record{{"product_id", id},        {"alarm_message", "压力高 液位低 报警"},
                  {"device_name", "一号罐"}, {"alarm_field", fields},
                  {"time", 1700000000LL},    {"pid", id}};
}

std::vector<Record> drain(RecordQueue& q) {
    std::vector<Record> out;
    while (auto r = q.tryTake()) out.push_back(*r);
    return out;
}

// The list as the file on disk holds it.
std::string listOnDisk(ConsoleFixture& env) {
    Config fresh;
    if (!fresh.load(env.install().configPath())) return "<unreadable>";
    return fresh.text("DATA", "alarm_alert_number").value_or("<missing>");
}

Record confirms(ConsoleFixture& env, const std::string& id) {
    const Record row = env.deviceRow(id);
    return Record{{"pressure_confirm", row.get("pressure_confirm")},
                  {"percent_confirm", row.get("percent_confirm")},
                  {"temperature_confirm", row.get("temperature_confirm")}};
}

const Record LIGHT_OFF{{"alarm", 0}};

}  // namespace

class AlarmTest : public QObject {
    Q_OBJECT

private slots:
    void registersWhenBuilt_data();
    void registersWhenBuilt();
    void contents();
    void closeWithOnePopup();
    void twoPopupsLastOneSwitchesTheLightOff_data();
    void twoPopupsLastOneSwitchesTheLightOff();
    void ignoreAcknowledgesTheNamedFields();
    void ignoreWithNoFieldsWritesNothing();
    void escapeActsAsClose();
    void idMissingFromTheListIsLoggedAndTheDialogCloses();
    void threePopupsAreOffsetFromEachOther();
    void placesWrapWithinTheScreen();
    void namelessTankIsNamedByItsProductId();
    void detailNamesValueUnitAndLimit_data();
    void detailNamesValueUnitAndLimit();
    void alarmMessageCarriesTheDetail();
};

void AlarmTest::registersWhenBuilt_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("first pop-up") << ""
                                  << "20123";
    QTest::newRow("on top of another") << "20999"
                                       << "20999,20123";
    QTest::newRow("on top of two") << "20999,2088"
                                   << "20999,2088,20123";
}

void AlarmTest::registersWhenBuilt() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    ConsoleFixture env;
    QVERIFY(env.install().config().setAndSave("DATA", "alarm_alert_number",
                                              Value(before.toStdString())));
    Alarm alarm(alarmFor("20123"), env.install().config(), env.install().commandQueue());
    QCOMPARE(QString::fromStdString(env.openAlarmList()), after);
    QCOMPARE(QString::fromStdString(listOnDisk(env)), after);
    QVERIFY(env.install().commandQueue().empty());
}

void AlarmTest::contents() {
    ConsoleFixture env;
    Alarm alarm(alarmFor("20123"), env.install().config(), env.install().commandQueue());
    QCOMPARE(alarm.size(), QSize(300, 200));
    QVERIFY(alarm.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!alarm.parent());
    QCOMPARE(alarm.styleSheet(),
             QString("background:white;font-size:14px;border:1px solid #0c1324;border-radius:3px;"
                     "font-family:Microsoft YaHei,Arial Regular;"));
    QCOMPARE(alarm.message_label()->text(), QString("压力高 液位低 报警"));
    QCOMPARE(alarm.message_label()->styleSheet(), QString("color:black;border:none;color:red;"));
    QCOMPARE(alarm.name_label()->text(), QString("设备名称  一号罐"));
    QCOMPARE(alarm.time_label()->text(),
             QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss"));
    QCOMPARE(alarm.ignore_button()->text(), QString("忽略"));
    QCOMPARE(alarm.close_button()->text(), QString("关闭"));
    QCOMPARE(alarm.ignore_button()->styleSheet(),
             QString("border:1px solid "
                     "#1daac8;background:white;color:#1daac8;border-radius:5px;width:100px;"));
    QCOMPARE(alarm.close_button()->styleSheet(),
             QString("border:none;background:#1daac8;color:white;border-radius:5px;width:100px;"));
    QCOMPARE(alarm.icon_label()->styleSheet(),
             QString("border:none;margin-left:10px;margin-top:20px;"));
    bool hint = false;
    for (QLabel* l : alarm.findChildren<QLabel*>())
        if (l->text() == QString("关闭: 关闭此次声光报警\n忽略: 忽略该报警状态,直到恢复正常"))
            hint = true;
    QVERIFY(hint);
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(alarm.pos(),
             screen.topLeft() + QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2));
}

void AlarmTest::closeWithOnePopup() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(123, {{"pressure_confirm", 1}, {"percent_confirm", 1}}));
    const Record before = confirms(env, "20123");
    Alarm alarm(alarmFor("20123"), env.install().config(), env.install().commandQueue());
    alarm.close_button()->click();
    QCOMPARE(alarm.result(), int(QDialog::Rejected));
    QCOMPARE(drain(env.install().commandQueue()), std::vector<Record>{LIGHT_OFF});
    QCOMPARE(env.openAlarmList(), std::string());
    QCOMPARE(listOnDisk(env), std::string());
    QCOMPARE(confirms(env, "20123"), before);
}

void AlarmTest::twoPopupsLastOneSwitchesTheLightOff_data() {
    QTest::addColumn<bool>("ignore");
    QTest::newRow("关闭") << false;
    QTest::newRow("忽略") << true;
}

void AlarmTest::twoPopupsLastOneSwitchesTheLightOff() {
    QFETCH(bool, ignore);
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    env.addDevice(ConsoleFixture::device(2));
    Alarm a(alarmFor("201"), env.install().config(), env.install().commandQueue());
    Alarm b(alarmFor("202"), env.install().config(), env.install().commandQueue());
    QCOMPARE(env.openAlarmList(), std::string("201,202"));

    (ignore ? b.ignore_button() : b.close_button())->click();
    QVERIFY(drain(env.install().commandQueue()).empty());
    QCOMPARE(env.openAlarmList(), std::string("201"));
    QCOMPARE(listOnDisk(env), std::string("201"));

    (ignore ? a.ignore_button() : a.close_button())->click();
    QCOMPARE(drain(env.install().commandQueue()), std::vector<Record>{LIGHT_OFF});
    QCOMPARE(env.openAlarmList(), std::string());
    QCOMPARE(listOnDisk(env), std::string());
}

void AlarmTest::ignoreAcknowledgesTheNamedFields() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(
        123, {{"pressure_confirm", 1}, {"percent_confirm", 1}, {"temperature_confirm", 1}}));
    env.addDevice(ConsoleFixture::device(124, {{"pressure_confirm", 1}}));
    Alarm alarm(alarmFor("20123"), env.install().config(), env.install().commandQueue());
    alarm.ignore_button()->click();
    QCOMPARE(alarm.result(), int(QDialog::Accepted));
    QCOMPARE(confirms(env, "20123"),
             (Record{{"pressure_confirm", 2}, {"percent_confirm", 2}, {"temperature_confirm", 1}}));
    QCOMPARE(confirms(env, "20124").get("pressure_confirm"), Value(1));
    QCOMPARE(drain(env.install().commandQueue()), std::vector<Record>{LIGHT_OFF});
    QCOMPARE(env.openAlarmList(), std::string());
}

void AlarmTest::ignoreWithNoFieldsWritesNothing() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(123, {{"pressure_confirm", 1}, {"percent_confirm", 1}}));
    const Record before = confirms(env, "20123");
    Alarm alarm(alarmFor("20123", {}), env.install().config(), env.install().commandQueue());
    alarm.ignore_button()->click();
    QCOMPARE(confirms(env, "20123"), before);
    QCOMPARE(drain(env.install().commandQueue()), std::vector<Record>{LIGHT_OFF});
    QCOMPARE(env.openAlarmList(), std::string());
}

void AlarmTest::escapeActsAsClose() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1, {{"pressure_confirm", 1}}));
    Alarm a(alarmFor("201"), env.install().config(), env.install().commandQueue());
    Alarm b(alarmFor("202"), env.install().config(), env.install().commandQueue());
    b.show();
    QTest::keyClick(&b, Qt::Key_Escape);
    QVERIFY(!b.isVisible());
    QVERIFY(drain(env.install().commandQueue()).empty());
    QCOMPARE(env.openAlarmList(), std::string("201"));

    a.show();
    QTest::keyClick(&a, Qt::Key_Escape);
    QVERIFY(!a.isVisible());
    QCOMPARE(drain(env.install().commandQueue()), std::vector<Record>{LIGHT_OFF});
    QCOMPARE(env.openAlarmList(), std::string());
    QCOMPARE(confirms(env, "201").get("pressure_confirm"), Value(1));
}

void AlarmTest::idMissingFromTheListIsLoggedAndTheDialogCloses() {
    ConsoleFixture env;
    Alarm alarm(alarmFor("20123"), env.install().config(), env.install().commandQueue());
    QVERIFY(env.install().config().setAndSave("DATA", "alarm_alert_number", Value("20999,20777")));
    alarm.show();
    const size_t before = env.errorLines();
    alarm.close_button()->click();
    QCOMPARE(env.errorLines(), before + 1);
    QVERIFY(env.install().errorLogText().find("20123") != std::string::npos);
    QVERIFY(!alarm.isVisible());
    QCOMPARE(env.openAlarmList(), std::string("20999,20777"));
    QVERIFY(drain(env.install().commandQueue()).empty());
}

void AlarmTest::threePopupsAreOffsetFromEachOther() {
    ConsoleFixture env;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre =
        screen.topLeft() + QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2);
    auto a = std::make_unique<Alarm>(alarmFor("201"), env.install().config(),
                                     env.install().commandQueue());
    auto b = std::make_unique<Alarm>(alarmFor("202"), env.install().config(),
                                     env.install().commandQueue());
    auto c = std::make_unique<Alarm>(alarmFor("203"), env.install().config(),
                                     env.install().commandQueue());
    QCOMPARE(Alarm::open_count(), 3);
    QCOMPARE(a->pos(), centre);
    QCOMPARE(b->pos(), centre + QPoint(30, 30));
    QCOMPARE(c->pos(), centre + QPoint(60, 60));
    // The next one goes on from the newest still open, not into a gap.
    b.reset();
    Alarm d(alarmFor("204"), env.install().config(), env.install().commandQueue());
    QCOMPARE(d.pos(), centre + QPoint(90, 90));
    c.reset();
    a.reset();
    QCOMPARE(Alarm::open_count(), 1);
}

void AlarmTest::placesWrapWithinTheScreen() {
    const QRect screen(0, 0, 1366, 768);
    const QSize size(300, 200);
    // Centre (533, 284); 284 px below it: 10 steps fit (0..9), then it starts over.
    QCOMPARE(Alarm::place_for(0, screen, size), QPoint(533, 284));
    QCOMPARE(Alarm::place_for(9, screen, size), QPoint(803, 554));
    QCOMPARE(Alarm::place_for(10, screen, size), QPoint(533, 284));
    for (int i = 0; i < 40; ++i)
        QVERIFY(screen.contains(QRect(Alarm::place_for(i, screen, size), size)));
    // A screen hardly larger than the pop-up keeps it centred.
    QCOMPARE(Alarm::place_for(3, QRect(0, 0, 310, 210), size), QPoint(5, 5));
}

void AlarmTest::namelessTankIsNamedByItsProductId() {
    ConsoleFixture env;
    for (const Value& name : {Value(), Value("")}) {
        Record r = alarmFor("20123");
        r.set("device_name", name);
        Alarm alarm(r, env.install().config(), env.install().commandQueue());
        QCOMPARE(alarm.name_label()->text(), QString("设备名称  20123"));
        QVERIFY(alarm.detail_label()->text().startsWith("ID: 20123"));
    }
}

void AlarmTest::detailNamesValueUnitAndLimit_data() {
    QTest::addColumn<Record>("row");
    QTest::addColumn<Record>("limits");
    QTest::addColumn<QStringList>("lines");
    const Record limits{{"pressure_alarm", "0.1, 1.6"},
                        {"liquid_alarm", "10,90"},
                        {"temperature_alarm", "-196,50"}};
    QTest::newRow("pressure high, level low")
        << Record{{"pressure", 1.65},    {"pressure_status", 2},  {"percent", 8.5},
                  {"percent_status", 1}, {"temperature", -160.0}, {"temperature_status", 0}}
        << limits << QStringList{"压力 1.650 MPa 高于 1.6", "液位 8.50 % 低于 10"};
    QTest::newRow("temperature high") << Record{{"pressure_status", 0},
                                                {"percent_status", 4},
                                                {"temperature", 55.0},
                                                {"temperature_status", 2}}
                                      << limits << QStringList{"温度 55.0 ℃ 高于 50"};
    QTest::newRow("pressure fault shows its code")
        << Record{{"pressure", 0.5}, {"pressure_status", 120}} << limits
        << QStringList{"压力 - MPa 故障 E20"};
    QTest::newRow("limits unknown") << Record{{"pressure", 0.05}, {"pressure_status", 1}}
                                    << Record() << QStringList{"压力 0.050 MPa 低于 -"};
    QTest::newRow("unconfigured temperature is no alarm")
        << Record{{"temperature", 20.0}, {"temperature_status", 132}} << limits << QStringList{};
}

void AlarmTest::detailNamesValueUnitAndLimit() {
    QFETCH(Record, row);
    QFETCH(Record, limits);
    QFETCH(QStringList, lines);
    QStringList got;
    for (const Value& v : Main::alarm_detail(row, limits))
        got << QString::fromStdString(v.toText());
    QCOMPARE(got, lines);
}

// The pop-up that a window message opens for a nameless tank.
void AlarmTest::alarmMessageCarriesTheDetail() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(123, {{"device_name", Value()},
                                               {"pressure", 1.7},
                                               {"pressure_status", 2},
                                               {"pressure_alarm", "0.1,1.6"}}));
    auto main = env.makeMain();
    QVERIFY(main);
    QString name, detail;
    ModalRunner::setHook([&](QDialog& d) {
        if (auto* a = qobject_cast<Alarm*>(&d)) {
            name = a->name_label()->text();
            detail = a->detail_label()->text();
        }
        return 0;
    });
    main->handle_message(50076, 123);
    QCOMPARE(name, QString("设备名称  20123"));
    QCOMPARE(detail, QString("ID: 20123\n压力 1.700 MPa 高于 1.6"));
}

QTEST_MAIN(AlarmTest)
#include "AlarmTest.moc"
