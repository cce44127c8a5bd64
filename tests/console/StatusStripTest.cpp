// The status strip (gateway, cloud, tanks, one colour), the 10 s supervision
// that judges tiles and rows again without a window message, its signals, and
// the alarm sound behind its seam.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <mutex>

#include "ConsoleFixture.h"
#include "cloud/CloudStatus.h"
#include "console/Alarm.h"
#include "console/AlarmBell.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "console/StatusStrip.h"
#include "console/TankList.h"
#include "core/Config.h"
#include "link/LinkState.h"
#include "store/DiskSpace.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;

Q_DECLARE_METATYPE(ostrel::StatusStrip::Inputs)
Q_DECLARE_METATYPE(ostrel::StatusStrip::Level)

namespace {

constexpr int64_t NOW = ConsoleFixture::NOW;

StatusStrip::Inputs quiet() {
    StatusStrip::Inputs in;
    in.link = LinkStatus{true, 0, NOW - 20};
    in.now = NOW;
    in.startedAt = NOW - 3600;
    in.shortestInterval = 300;
    in.cloud.relayDeliveredAt = NOW - 20;
    in.cloud.webKnown = true;
    in.cloud.webOk = true;
    in.waiting = 0;
    in.normal = 12;
    return in;
}

// A player that counts instead of sounding.
struct FakeSound : platform::AlarmSound {
    int* plays;
    explicit FakeSound(int* p) : plays(p) {}
    void play() override { ++*plays; }
};

void addWaiting(ConsoleFixture& env) {
    std::string error;
    if (!ostrel::test::insertRow(env.install().dbPath(), "rowdata_send",
                                 Record{{"content", "00"},
                                        {"is_send", "N"},
                                        {"create_time", NOW},
                                        {"send_time", NOW},
                                        {"res", ""}},
                                 &error))
        QFAIL(error.c_str());
}

}  // namespace

class StatusStripTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        CloudStatus::reset();
        setLinkStatus(LinkStatus{true, 0, NOW - 20});
        AlarmBell::setFactory({});
    }
    void cleanup() {
        setLinkStatus(LinkStatus{});
        AlarmBell::setFactory({});
    }

    void view_data();
    void view();
    void stripInTheWindowTakesItsThreeColours();
    void tankCountsOpenTheTankList();
    void supervisionJudgesAgainEveryTenSecondsWithoutAMessage();
    void fullDiskDoesNotMakeReportingTanksOffline();
    void gatewayStateIsAnnouncedOnChange();
    void soundRingsWhilePopupsAreOpenOrTheGatewayIsSilent();
    void soundSwitchIsTheSetting();
    void withoutAudioOutputOneEntryAndNoSound();
};

void StatusStripTest::view_data() {
    QTest::addColumn<StatusStrip::Inputs>("in");
    QTest::addColumn<StatusStrip::Level>("level");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("cloud");

    const QString last = QDateTime::fromSecsSinceEpoch(NOW - 20).toString("MM-dd HH:mm:ss");
    StatusStrip::Inputs in = quiet();
    QTest::newRow("all well") << in << StatusStrip::Level::Green << "网关: 正常 " + last
                              << "云端: 送达 " + last + " · 待发 0 · Web 正常";
    in = quiet();
    in.waiting = 3;
    QTest::newRow("messages waiting") << in << StatusStrip::Level::Amber << "网关: 正常 " + last
                                      << "云端: 送达 " + last + " · 待发 3 · Web 正常";
    in = quiet();
    in.offline = 1;
    QTest::newRow("a tank offline") << in << StatusStrip::Level::Amber << "网关: 正常 " + last
                                    << "云端: 送达 " + last + " · 待发 0 · Web 正常";
    in = quiet();
    in.cloud.webOk = false;
    in.cloud.webFailure = CloudStatus::WebFailure::Certificate;
    QTest::newRow("web certificate") << in << StatusStrip::Level::Amber << "网关: 正常 " + last
                                     << "云端: 送达 " + last + " · 待发 0 · Web 证书错误";
    in = quiet();
    in.link.lastByteAt = NOW - 901;  // 3 x 300 s passed
    QTest::newRow("no data for 15 minutes")
        << in << StatusStrip::Level::Red << "网关: 无数据 15 分钟"
        << "云端: 送达 " + last + " · 待发 0 · Web 正常";
    in = quiet();
    in.link.lastByteAt = NOW - 900;
    QTest::newRow("three intervals exactly is still fine")
        << in << StatusStrip::Level::Green
        << "网关: 正常 " + QDateTime::fromSecsSinceEpoch(NOW - 900).toString("MM-dd HH:mm:ss")
        << "云端: 送达 " + last + " · 待发 0 · Web 正常";
    in = quiet();
    in.shortestInterval = 30;  // 90 s would be too eager: at least five minutes
    in.link.lastByteAt = NOW - 299;
    QTest::newRow("at least five minutes")
        << in << StatusStrip::Level::Green
        << "网关: 正常 " + QDateTime::fromSecsSinceEpoch(NOW - 299).toString("MM-dd HH:mm:ss")
        << "云端: 送达 " + last + " · 待发 0 · Web 正常";
    in = quiet();
    in.link = LinkStatus{true, 0, 0};
    in.startedAt = NOW - 400;
    in.shortestInterval = 0;
    in.cloud = CloudStatus::Snapshot();
    QTest::newRow("nothing since the start")
        << in << StatusStrip::Level::Red << "网关: 无数据 6 分钟"
        << "云端: 送达 - · 待发 0 · Web -";
    in = quiet();
    in.link = LinkStatus{false, NOW - 5, NOW - 20};
    in.waiting.reset();
    in = quiet();
    in.diskFull = true;
    QTest::newRow("disk full") << in << StatusStrip::Level::Red << "网关: 正常 " + last
                               << "云端: 送达 " + last + " · 待发 0 · Web 正常 · 磁盘已满";
    in = quiet();
    in.link = LinkStatus{false, NOW - 5, NOW - 20};
    in.waiting.reset();
    QTest::newRow("port lost, count failed")
        << in << StatusStrip::Level::Red << "网关: 串口断开,正在重连"
        << "云端: 送达 " + last + " · 待发 ? · Web 正常";
}

void StatusStripTest::view() {
    QFETCH(StatusStrip::Inputs, in);
    QFETCH(StatusStrip::Level, level);
    QFETCH(QString, gateway);
    QFETCH(QString, cloud);
    const StatusStrip::View v = StatusStrip::view(in);
    QCOMPARE(v.level, level);
    QCOMPARE(v.gateway_text, gateway);
    QCOMPARE(v.cloud_text, cloud);
}

// From the link state, rowdata_send and the tiles, as the window reads them.
void StatusStripTest::stripInTheWindowTakesItsThreeColours() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    env.addDevice(ConsoleFixture::device(2, {{"pressure_status", 2}}));
    auto main = env.makeMain();
    QVERIFY(main);
    StatusStrip* strip = main->status_strip();
    QVERIFY(strip);
    QVERIFY(main->findChild<QWidget*>("head_widget")->isAncestorOf(strip));
    QCOMPARE(strip->shown().level, StatusStrip::Level::Green);
    QCOMPARE(strip->normal_button()->text(), QString("正常 1"));
    QCOMPARE(strip->alarm_button()->text(), QString("报警 1"));
    QCOMPARE(strip->offline_button()->text(), QString("离线 0"));
    QCOMPARE(main->strip_timer()->interval(), 5000);
    QVERIFY(main->strip_timer()->isActive());

    addWaiting(env);
    main->refresh_strip();
    QCOMPARE(strip->shown().level, StatusStrip::Level::Amber);
    QVERIFY(strip->cloud_label()->text().contains("待发 1"));

    setLinkStatus(LinkStatus{false, NOW - 5, NOW - 20});
    main->handle_message(50075, 1);  // refreshed with the pages
    QCOMPARE(strip->shown().level, StatusStrip::Level::Red);
    QCOMPARE(strip->gateway_label()->text(), QString("网关: 串口断开,正在重连"));
    QVERIFY(strip->styleSheet().contains("#d9001b"));

    // The store's writes found the disk full: red until a write succeeds again.
    setLinkStatus(LinkStatus{true, 0, NOW - 20});
    diskspace::noteFull();
    main->refresh_strip();
    QCOMPARE(strip->shown().level, StatusStrip::Level::Red);
    QVERIFY(strip->cloud_label()->text().endsWith("磁盘已满"));
    diskspace::noteWritten();
    main->refresh_strip();
    QCOMPARE(strip->shown().level, StatusStrip::Level::Amber);
}

void StatusStripTest::tankCountsOpenTheTankList() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    for (QPushButton* b :
         {main->status_strip()->normal_button(), main->status_strip()->alarm_button(),
          main->status_strip()->offline_button()}) {
        main->stack()->setCurrentIndex(Main::MonitorPage);
        b->click();
        QCOMPARE(main->stack()->currentIndex(), int(Main::TankListPage));
    }
}

void StatusStripTest::supervisionJudgesAgainEveryTenSecondsWithoutAMessage() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));  // reported 60 s ago, every 300 s
    env.addDevice(ConsoleFixture::device(2));
    auto main = env.makeMain();
    QVERIFY(main);
    QCOMPARE(main->supervision_timer()->interval(), 10000);
    QVERIFY(main->supervision_timer()->isActive());
    QSignalSpy spy(main.get(), &Main::tankOfflineChanged);
    main->supervise();
    QCOMPARE(spy.count(), 0);

    // Nothing arrives; no window message; 842 s later 201 is past three intervals.
    env.updateDevice("202",
                     {{"update_time", static_cast<long long>(NOW + 800)}});  // not read: no refresh
    env.clock().advanceMillis(842 * 1000);
    QMetaObject::invokeMethod(main->supervision_timer(), "timeout");  // the timer firing
    const MonitorTile* t = main->monitor_ui()->tile("201");
    QCOMPARE(t->status_picture, QString("status_out.png"));
    QCOMPARE(t->values[MonitorTile::Level]->colour(), QColor("#999999"));
    QCOMPARE(t->values[MonitorTile::Mass]->colour(), QColor("#999999"));
    QTableWidget* table = main->tank_list_ui()->table();
    QCOMPARE(table->item(0, 9)->background().color(), QColor(214, 214, 214));
    QCOMPARE(spy.count(), 2);  // both tanks: the 202 report was not read yet
    QCOMPARE(spy.at(0).at(0).toString(), QString("201"));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(main->status_strip()->offline_button()->text(), QString("离线 2"));

    // The next refresh reads 202's report; it is back, and announced so.
    main->handle_message(50075, 2);
    QCOMPARE(main->monitor_ui()->tile("202")->status_picture, QString("status_normal.png"));
    main->supervise();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toString(), QString("202"));
    QCOMPARE(spy.at(2).at(1).toBool(), false);
    QCOMPARE(table->item(1, 9)->background().style(), Qt::NoBrush);
    main->supervise();
    QCOMPARE(spy.count(), 3);
}

// While the database cannot store, stored report times stand still although
// the tanks report (their reports wait in memory): offline is judged as of the
// moment the disk filled, and no offline change is announced for it.
void StatusStripTest::fullDiskDoesNotMakeReportingTanksOffline() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));  // reported 60 s ago, every 300 s
    setLinkStatus(LinkStatus{true, 0, NOW});   // the gateway delivers all along
    auto main = env.makeMain();
    QVERIFY(main);
    QSignalSpy spy(main.get(), &Main::tankOfflineChanged);
    main->supervise();
    diskspace::noteFull();
    main->supervise();
    env.clock().advanceMillis(3600 * 1000);
    setLinkStatus(LinkStatus{true, 0, NOW + 3600});
    main->supervise();
    QVERIFY(storeDiskFull());
    main->handle_message(50075, 1);  // a refresh reads the same stored time
    QCOMPARE(main->monitor_ui()->tile("201")->status_picture, QString("status_normal.png"));
    QCOMPARE(spy.count(), 0);
    // Space again, and still no report stored: now the silence counts.
    diskspace::noteWritten();
    main->supervise();
    QCOMPARE(main->monitor_ui()->tile("201")->status_picture, QString("status_out.png"));
    QCOMPARE(spy.count(), 1);
}

void StatusStripTest::gatewayStateIsAnnouncedOnChange() {
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    auto main = env.makeMain();
    QVERIFY(main);
    QSignalSpy spy(main.get(), &Main::gatewayStateChanged);
    main->supervise();
    QCOMPARE(spy.count(), 0);
    QVERIFY(main->gateway_delivering());

    setLinkStatus(LinkStatus{true, 0, NOW - 20});
    env.clock().advanceMillis(900 * 1000);  // 920 s without a byte, 3 x 300 passed
    main->supervise();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(main->status_strip()->gateway_label()->text(), QString("网关: 无数据 15 分钟"));
    main->supervise();
    QCOMPARE(spy.count(), 1);

    setLinkStatus(LinkStatus{true, 0, NOW + 900});
    main->supervise();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
}

void StatusStripTest::soundRingsWhilePopupsAreOpenOrTheGatewayIsSilent() {
    ConsoleFixture env;
    int plays = 0;
    AlarmBell::setFactory([&](const std::string& path, std::string*) {
        if (path.find("/static/sound/alarm.wav") == std::string::npos)
            return std::unique_ptr<platform::AlarmSound>();
        return std::unique_ptr<platform::AlarmSound>(new FakeSound(&plays));
    });
    env.addDevice(ConsoleFixture::device(1, {{"pressure_status", 2}}));
    auto main = env.makeMain();
    QVERIFY(main);
    AlarmBell* bell = main->alarm_bell();
    QVERIFY(!bell->ringing());
    QCOMPARE(plays, 0);

    bool ringingWhileOpen = false;
    int playsWhileOpen = 0;
    ModalRunner::setHook([&](QDialog&) {
        ringingWhileOpen = bell->ringing();
        playsWhileOpen = plays;
        return 0;
    });
    main->handle_message(50076, 1);
    QVERIFY(ringingWhileOpen);
    QCOMPARE(playsWhileOpen, 1);  // at once, then every few seconds
    QVERIFY(!bell->ringing());    // the pop-up is gone

    setLinkStatus(LinkStatus{false, NOW, NOW - 20});
    main->refresh_strip();
    QVERIFY(bell->ringing());
    QCOMPARE(plays, 2);
    setLinkStatus(LinkStatus{true, 0, NOW});
    main->refresh_strip();
    QVERIFY(!bell->ringing());
}

void StatusStripTest::soundSwitchIsTheSetting() {
    ConsoleFixture env;
    int plays = 0;
    AlarmBell::setFactory([&](const std::string&, std::string*) {
        return std::unique_ptr<platform::AlarmSound>(new FakeSound(&plays));
    });
    {
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        QVERIFY(env.install().config().setAndSave("SYSINFO", "sound", Value("0")));
    }
    auto main = env.makeMain();
    QVERIFY(main);
    QPushButton* button = main->status_strip()->sound_button();
    QCOMPARE(button->text(), QString("声音 关"));
    setLinkStatus(LinkStatus{false, NOW, 0});
    main->refresh_strip();
    QVERIFY(!main->alarm_bell()->ringing());
    QCOMPARE(plays, 0);

    button->click();
    QCOMPARE(button->text(), QString("声音 开"));
    QVERIFY(main->alarm_bell()->ringing());
    QCOMPARE(plays, 1);
    Config onDisk;
    QVERIFY(onDisk.load(env.install().configPath()));
    QCOMPARE(QString::fromStdString(onDisk.text("SYSINFO", "sound").value_or("")), QString("1"));

    button->click();
    QVERIFY(!main->alarm_bell()->ringing());
    QVERIFY(onDisk.load(env.install().configPath()));
    QCOMPARE(QString::fromStdString(onDisk.text("SYSINFO", "sound").value_or("")), QString("0"));

    // A missing key means on.
    {
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        QVERIFY(env.install().config().setAndSave("SYSINFO", "sound", Value("")));
    }
    QVERIFY(main->alarm_bell()->enabled() == true);
}

void StatusStripTest::withoutAudioOutputOneEntryAndNoSound() {
    ConsoleFixture env;  // offscreen, no factory: the real choice
    auto main = env.makeMain();
    QVERIFY(main);
    setLinkStatus(LinkStatus{false, NOW, 0});
    const size_t before = env.errorLines();
    main->refresh_strip();
    QVERIFY(main->alarm_bell()->ringing());
    QMetaObject::invokeMethod(main->alarm_bell()->findChild<QTimer*>(), "timeout");
    QMetaObject::invokeMethod(main->alarm_bell()->findChild<QTimer*>(), "timeout");
    QCOMPARE(env.errorLines(), before + 1);
}

QTEST_MAIN(StatusStripTest)
#include "StatusStripTest.moc"
