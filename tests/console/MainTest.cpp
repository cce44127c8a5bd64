// The main window: display formats, status rules, window layout, navigation,
// window messages and the alarm decision.

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include "ConsoleFixture.h"
#include "console/About.h"
#include "console/Alarm.h"
#include "console/AlarmHistory.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "console/TankList.h"
#include "core/Config.h"
#include "platform/WindowMessage.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;

Q_DECLARE_METATYPE(ostrel::Value)

namespace {

QStringList fieldsOf(const Record& alarm) {
    QStringList out;
    for (const Value& v : alarm.get("alarm_field").asList())
        out << QString::fromStdString(v.toText());
    return out;
}

}  // namespace

class MainTest : public QObject {
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void notANumberIsLoggedAndShownAsDash();
    void statusRules_data();
    void statusRules();
    void alarmText_data();
    void alarmText();
    void openListMatchesWholeParts_data();
    void openListMatchesWholeParts();

    void windowFrame();
    void headAndNavigation();
    void navigationSwitchesPagesAndStyles();
    void alarmHistoryButtonResetsTheSearch();
    void missingStyleSheetGivesNoWindow();
    void aboutOpensOnlyForAbout();

    void refreshMessageRefreshesBothPages();
    void otherMessageCodesAreLeftAlone();
    void alarmMessageOpensPopup_data();
    void alarmMessageOpensPopup();
    void alarmMessageHeldBackWhileOpen();
    void alarmMessageWithoutRowLogsAndOpensNothing();
    void messagesFromAnotherThreadAreHandledDuringPopup();
    void secondAlarmOfTheSameInstrumentWaitingInTheQueueIsHeldBack();
};

void MainTest::formats_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<Value>("value");
    QTest::addColumn<Value>("status");
    QTest::addColumn<QString>("expected");

    QTest::newRow("percent rounds to two places")
        << "percent" << Value(45.678) << Value(0) << "45.68";
    QTest::newRow("percent with a fault status") << "percent" << Value(45.678) << Value(113) << "-";
    QTest::newRow("percent of the missing value") << "percent" << Value(-32768) << Value(0) << "-";
    QTest::newRow("percent of a real missing value")
        << "percent" << Value(-32768.0) << Value(1) << "-";
    QTest::newRow("percent alarm status keeps the value")
        << "percent" << Value(12.5) << Value(1) << "12.50";
    QTest::newRow("percent from numeric text") << "percent" << Value("7.125") << Value(0) << "7.12";
    QTest::newRow("percent with no value") << "percent" << Value() << Value(0) << "-";
    QTest::newRow("percent with no status") << "percent" << Value(3) << Value() << "3.00";
    QTest::newRow("mass one place") << "quality" << Value(1234.56) << Value(0) << "1234.6";
    QTest::newRow("mass missing whatever the status")
        << "quality" << Value(-32768) << Value(1) << "-";
    QTest::newRow("mass below zero") << "quality" << Value(-0.5) << Value(0) << "-";
    QTest::newRow("mass zero") << "quality" << Value(0.0) << Value(4) << "0.0";
    QTest::newRow("mass judged by the level status")
        << "quality" << Value(10.0) << Value(115) << "-";
    QTest::newRow("pressure three places") << "pressure" << Value(0.5) << Value(4) << "0.500";
    QTest::newRow("pressure with a fault status") << "pressure" << Value(0.5) << Value(120) << "-";
    QTest::newRow("pressure high alarm keeps the value")
        << "pressure" << Value(1.2345) << Value(2) << "1.234";
    QTest::newRow("temperature one place")
        << "temperature" << Value(-162.04) << Value(0) << "-162.0";
    QTest::newRow("temperature of an unconfigured model")
        << "temperature" << Value(20.0) << Value(132) << "-";
    QTest::newRow("temperature missing") << "temperature" << Value(-32768) << Value(0) << "-";
    QTest::newRow("height zero") << "height" << Value(0) << Value() << "0";
    QTest::newRow("height whole centimetres") << "height" << Value(135) << Value() << "135";
    QTest::newRow("height missing") << "height" << Value(-32768) << Value() << "-";
    QTest::newRow("height missing as text") << "height" << Value("-32768") << Value() << "-";
    QTest::newRow("height empty text") << "height" << Value("") << Value() << "-";
    QTest::newRow("height no value") << "height" << Value() << Value() << "-";
    QTest::newRow("height not a number") << "height" << Value("zz") << Value() << "-";
    QTest::newRow("height real text") << "height" << Value("87.5") << Value() << "87.5";
}

void MainTest::formats() {
    QFETCH(QString, op);
    QFETCH(Value, value);
    QFETCH(Value, status);
    QFETCH(QString, expected);
    QString got;
    if (op == "percent") got = Main::percent_show(value, status);
    if (op == "quality") got = Main::quality_show(value, status);
    if (op == "pressure") got = Main::pressure_show(value, status);
    if (op == "temperature") got = Main::temperature_show(value, status);
    if (op == "height") got = Main::liquid_height_show(value);
    QCOMPARE(got, expected);
}

void MainTest::notANumberIsLoggedAndShownAsDash() {
    ConsoleFixture env;
    const size_t before = env.errorLines();
    QCOMPARE(Main::percent_show(Value("abc"), Value(0)), QString("-"));
    QCOMPARE(env.errorLines(), before + 1);
    QVERIFY(env.install().errorLogText().find("abc") != std::string::npos);
    // A fault status needs no number: nothing to log.
    QCOMPARE(Main::percent_show(Value("abc"), Value(113)), QString("-"));
    QCOMPARE(env.errorLines(), before + 1);
    QCOMPARE(Main::liquid_height_show(Value("zz")), QString("-"));
    QCOMPARE(env.errorLines(), before + 2);
}

void MainTest::statusRules_data() {
    QTest::addColumn<Value>("status");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<bool>("abnormal");
    QTest::addColumn<bool>("temperatureAbnormal");
    QTest::newRow("0") << Value(0) << false << false << false;
    QTest::newRow("4") << Value(4) << false << false << false;
    QTest::newRow("low alarm") << Value(1) << false << true << true;
    QTest::newRow("high alarm") << Value(2) << false << true << true;
    QTest::newRow("E1 (23)") << Value(23) << true << true << true;
    QTest::newRow("E20 (120)") << Value(120) << true << true << true;
    QTest::newRow("E32 (132)") << Value(132) << true << true << false;
    QTest::newRow("unknown 7") << Value(7) << false << true << true;
    QTest::newRow("text 120") << Value("120") << true << true << true;
    QTest::newRow("no value") << Value() << false << false << false;
    // Stored numbers beyond int are unknown codes, never a wrapped-around known one.
    QTest::newRow("2^32 is not 0") << Value(4294967296LL) << false << true << true;
    QTest::newRow("2^32 + 120 is not E20") << Value(4294967416LL) << false << true << true;
    QTest::newRow("text 2^32 + 4") << Value("4294967300") << false << true << true;
    QTest::newRow("real 1e300") << Value(1e300) << false << true << true;
    QTest::newRow("real -1e300") << Value(-1e300) << false << true << true;
}

void MainTest::statusRules() {
    QFETCH(Value, status);
    QFETCH(bool, fault);
    QFETCH(bool, abnormal);
    QFETCH(bool, temperatureAbnormal);
    QCOMPARE(Main::is_fault(status), fault);
    QCOMPARE(Main::is_abnormal(status), abnormal);
    QCOMPARE(Main::is_temperature_abnormal(status), temperatureAbnormal);
}

void MainTest::alarmText_data() {
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("pressure high, level low")
        << 2 << 1 << 0 << "压力高 液位低 报警" << QStringList{"pressure", "percent"};
    QTest::newRow("pressure fault alone")
        << 120 << 0 << 0 << "压力 报警" << QStringList{"pressure"};
    QTest::newRow("unconfigured temperature is no alarm")
        << 0 << 4 << 132 << "报警" << QStringList{};
    QTest::newRow("all three, in order") << 1 << 2 << 2 << "压力低 液位高 温度高 报警"
                                         << QStringList{"pressure", "percent", "temperature"};
    QTest::newRow("level fault, temperature low")
        << 4 << 113 << 1 << "液位 温度低 报警" << QStringList{"percent", "temperature"};
    QTest::newRow("temperature sensor fault")
        << 0 << 0 << 131 << "温度 报警" << QStringList{"temperature"};
}

void MainTest::alarmText() {
    QFETCH(int, pressure);
    QFETCH(int, percent);
    QFETCH(int, temperature);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    const Record row{{"pressure_status", pressure},
                     {"percent_status", percent},
                     {"temperature_status", temperature},
                     {"device_name", "一号罐"},
                     {"update_time", 1700000000LL}};
    const Record alarm = Main::alarm_record("20123456", row);
    QCOMPARE(QString::fromStdString(alarm.get("alarm_message").toText()), text);
    QCOMPARE(fieldsOf(alarm), fields);
    QCOMPARE(alarm.get("product_id"), Value("20123456"));
    QCOMPARE(alarm.get("pid"), Value("20123456"));
    QCOMPARE(alarm.get("device_name"), Value("一号罐"));
    QCOMPARE(alarm.get("time"), Value(1700000000LL));
}

void MainTest::openListMatchesWholeParts_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("open");
    QTest::newRow("listed last") << "20123456,20999"
                                 << "20999" << true;
    QTest::newRow("prefix of a listed id") << "20123456,20999"
                                           << "2099" << false;
    QTest::newRow("listed first") << "20123456,20999"
                                  << "20123456" << true;
    QTest::newRow("suffix of a listed id") << "120999"
                                           << "20999" << false;
    QTest::newRow("empty list") << ""
                                << "20999" << false;
    QTest::newRow("only entry") << "20999"
                                << "20999" << true;
}

void MainTest::openListMatchesWholeParts() {
    QFETCH(QString, list);
    QFETCH(QString, id);
    QFETCH(bool, open);
    QCOMPARE(Main::alert_is_open(list.toStdString(), id.toStdString()), open);
}

void MainTest::windowFrame() {
    ConsoleFixture env(QSize(1366, 768));
    auto main = env.makeMain();
    QVERIFY(main);
    QVERIFY(main->styled());
    QCOMPARE(main->windowTitle(), QString("Ostrel-Cloud"));
    QCOMPARE(main->desktop_width(), 1366);
    QCOMPARE(main->desktop_height(), 768);
    QCOMPARE(main->minimumSize(), QSize(1366, 768));
    QCOMPARE(main->maximumSize(), QSize(1366, 768));
    const Qt::WindowFlags flags = main->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(main->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!main->styleSheet().isEmpty());
    QCOMPARE(main->base_dir(), QString::fromStdString(env.install().base()));
}

void MainTest::headAndNavigation() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    auto* title = main->findChild<QLabel*>("head_title");
    QVERIFY(title);
    QCOMPARE(title->text(), QString("Ostrel-Cloud 储罐站控监测系统"));
    QCOMPARE(title->styleSheet(), QString("padding-left:2px;"));
    auto* about = main->findChild<QPushButton*>("head_about");
    QVERIFY(about);
    QCOMPARE(about->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(about->text().isEmpty());
    QVERIFY(main->findChild<QWidget*>("head_widget"));
    QVERIFY(main->findChild<QWidget*>("navigation_widget"));
    QVERIFY(main->findChild<QWidget*>("body_widget"));

    const QStringList texts{"场景监测", "储罐列表", "报警历史", "报警设置", "仪表配置"};
    const QList<QPushButton*> buttons = main->findChildren<QPushButton*>("navigation_list");
    QCOMPARE(buttons.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        QPushButton* b = main->navigation_button(i);
        QCOMPARE(b->text(), texts[i]);
        QCOMPARE(b->size(), QSize(120, 35));
        QCOMPARE(b->objectName(), QString("navigation_list"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(b->styleSheet(), i == 0 ? QString("color:white;background:#1bb8ce;") : QString());
    }
    QCOMPARE(main->stack()->count(), 5);
    QCOMPARE(main->stack()->currentIndex(), 0);
    // The alarm history page sits under the first of its record tabs.
    for (int i = 0; i < 5; ++i)
        QVERIFY(main->stack()->widget(i) == main->page_widget(i) ||
                (i == Main::AlarmHistoryPage &&
                 main->stack()->widget(i)->isAncestorOf(main->page_widget(i))));
    QVERIFY(!main->page_widget(5));
    QVERIFY(!main->page_widget(-1));
}

void MainTest::navigationSwitchesPagesAndStyles() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    const qint64 whiteKey = main->navigation_button(0)->icon().cacheKey();
    main->navigation_button(1)->click();
    QCOMPARE(main->stack()->currentIndex(), 1);
    QCOMPARE(main->navigation_button(1)->styleSheet(), QString("color:white;background:#1bb8ce;"));
    for (int i : {0, 2, 3, 4})
        QCOMPARE(main->navigation_button(i)->styleSheet(),
                 QString("color:#1bb8ce;background:white;"));
    QVERIFY(main->navigation_button(0)->icon().cacheKey() != whiteKey);

    // The tank list is refreshed when its page is shown.
    env.addDevice(ConsoleFixture::device(1));
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 0);
    main->navigation_button(1)->click();
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 1);

    main->navigation_button(0)->click();
    QCOMPARE(main->stack()->currentIndex(), 0);
    QVERIFY(main->monitor_ui()->tile("201"));

    for (int i : {2, 3, 4}) {
        main->navigation_button(i)->click();
        QCOMPARE(main->stack()->currentIndex(), i);
    }
    const size_t before = env.errorLines();
    main->display(nullptr, 7);
    QCOMPARE(main->stack()->currentIndex(), 4);
    QCOMPARE(env.errorLines(), before + 1);
}

void MainTest::alarmHistoryButtonResetsTheSearch() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    AlarmHistory* history = main->alarm_history_ui();
    QVERIFY(history && history->select_input && history->start_date && history->end_date);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(ConsoleFixture::NOW);
    for (int round = 0; round < 2; ++round) {
        history->select_input->setText("罐");
        history->start_date->setDateTime(now.addYears(-2));
        history->end_date->setDateTime(now.addDays(-3));
        history->search_sub_btn();
        QCOMPARE(history->search_data, QString("罐"));
        main->navigation_button(Main::AlarmHistoryPage)->click();
        QCOMPARE(main->stack()->currentIndex(), int(Main::AlarmHistoryPage));
        QCOMPARE(history->select_input->text(), QString());
        QCOMPARE(history->search_data, QString());
        QCOMPARE(history->start_date->dateTime(), now.addMonths(-1));
        QCOMPARE(history->end_date->dateTime(), now);
    }
}

void MainTest::missingStyleSheetGivesNoWindow() {
    ConsoleFixture env;
    QVERIFY(
        QFile::remove(QString::fromStdString(env.install().base() + "/static/qss/monitor.qss")));
    const size_t before = env.errorLines();
    auto main = env.makeMain();
    QVERIFY(!main);
    QCOMPARE(env.errorLines(), before + 1);
    QVERIFY(env.install().errorLogText().find("monitor.qss") != std::string::npos);
}

void MainTest::aboutOpensOnlyForAbout() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    QStringList opened;
    ModalRunner::setHook([&](QDialog& d) {
        opened << d.metaObject()->className();
        return 0;
    });
    main->open_page("history");
    main->open_page("");
    QVERIFY(opened.isEmpty());
    main->findChild<QPushButton*>("head_about")->click();
    QCOMPARE(opened, QStringList{"ostrel::About"});
}

void MainTest::refreshMessageRefreshesBothPages() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    int popups = 0;
    ModalRunner::setHook([&](QDialog&) { return ++popups, 0; });
    env.addDevice(ConsoleFixture::device(1, {{"percent_status", 2}}));
    env.addDevice(ConsoleFixture::device(2));
    main->handle_message(platform::WM_REFRESH, 1);
    QCOMPARE(main->monitor_ui()->tile_count(), size_t(2));
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 2);
    QCOMPARE(popups, 0);
}

void MainTest::otherMessageCodesAreLeftAlone() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(1, {{"percent_status", 2}}));
    int popups = 0;
    ModalRunner::setHook([&](QDialog&) { return ++popups, 0; });
    for (int code : {0x000F, 50074, 50077}) main->handle_message(code, 1);
    QCOMPARE(main->monitor_ui()->tile_count(), size_t(0));
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 0);
    QCOMPARE(popups, 0);
}

void MainTest::alarmMessageOpensPopup_data() {
    QTest::addColumn<uint>("number");
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("text");
    QTest::newRow("wParam 123456 reads 20123456") << 123456u << 2 << 1 << 0 << "压力高 液位低 报警";
    QTest::newRow("pressure over range") << 7u << 120 << 0 << 0 << "压力 报警";
    QTest::newRow("statuses normal again by now") << 8u << 0 << 0 << 132 << "报警";
}

void MainTest::alarmMessageOpensPopup() {
    QFETCH(uint, number);
    QFETCH(int, pressure);
    QFETCH(int, percent);
    QFETCH(int, temperature);
    QFETCH(QString, text);
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(number, {{"pressure_status", pressure},
                                                  {"percent_status", percent},
                                                  {"temperature_status", temperature}}));
    const std::string id = "20" + std::to_string(number);
    QStringList messages;
    QString listWhileOpen;
    ModalRunner::setHook([&](QDialog& d) {
        auto* alarm = qobject_cast<Alarm*>(&d);
        if (!alarm) return 0;
        messages << alarm->message_label()->text();
        listWhileOpen = QString::fromStdString(env.openAlarmList());
        // The pages were refreshed before the pop-up opened.
        if (!main->monitor_ui()->tile(id)) messages << "no tile";
        alarm->close_button()->click();
        return alarm->result();
    });
    main->handle_message(platform::WM_ALARM, number);
    QCOMPARE(messages, QStringList{text});
    QCOMPARE(listWhileOpen, QString::fromStdString(id));
    QCOMPARE(env.openAlarmList(), std::string());
}

void MainTest::alarmMessageHeldBackWhileOpen() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(999, {{"pressure_status", 2}}));
    env.addDevice(ConsoleFixture::device(99, {{"pressure_status", 2}}));
    QVERIFY(
        env.install().config().setAndSave("DATA", "alarm_alert_number", Value("20123456,20999")));
    QStringList opened;
    ModalRunner::setHook([&](QDialog& d) {
        auto* alarm = qobject_cast<Alarm*>(&d);
        if (alarm) opened << alarm->name_label()->text();
        if (alarm) alarm->close_button()->click();
        return 0;
    });
    main->handle_message(platform::WM_ALARM, 999);
    QVERIFY(opened.isEmpty());
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 2);
    main->handle_message(platform::WM_ALARM, 99);
    QCOMPARE(opened, QStringList{"设备名称  罐99"});
}

void MainTest::alarmMessageWithoutRowLogsAndOpensNothing() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(1));
    int popups = 0;
    ModalRunner::setHook([&](QDialog&) { return ++popups, 0; });
    const size_t before = env.errorLines();
    main->handle_message(platform::WM_ALARM, 4242);
    QCOMPARE(popups, 0);
    QCOMPARE(env.errorLines(), before + 1);
    QVERIFY(env.install().errorLogText().find("204242") != std::string::npos);
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), 1);
}

void MainTest::messagesFromAnotherThreadAreHandledDuringPopup() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(1, {{"pressure_status", 2}}));
    env.addDevice(ConsoleFixture::device(2, {{"percent_status", 1}}));

    // Pop-up A runs a loop as its modal loop would; while it is open a sender
    // thread delivers a refresh and the alarm of B, which opens on top of A.
    QStringList order;
    std::atomic<bool> senderDone{false};
    std::thread sender;
    ModalRunner::setHook([&](QDialog& d) {
        auto* alarm = qobject_cast<Alarm*>(&d);
        if (!alarm) return 0;
        const QString name = alarm->name_label()->text();
        order << "open " + name;
        if (name.endsWith("罐1")) {
            env.addDevice(ConsoleFixture::device(3));
            sender = std::thread([&] {
                platform::sendWindowMessage("Ostrel-Cloud", platform::WM_REFRESH, 3);
                platform::sendWindowMessage("Ostrel-Cloud", platform::WM_ALARM, 2);
                senderDone = true;
            });
            QElapsedTimer waited;
            waited.start();
            while (!senderDone && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            order << QString("list %1").arg(QString::fromStdString(env.openAlarmList()));
        }
        alarm->close_button()->click();
        order << "closed " + name;
        return alarm->result();
    });
    main->handle_message(platform::WM_ALARM, 1);
    if (sender.joinable()) sender.join();
    QVERIFY(senderDone);
    QCOMPARE(order, (QStringList{"open 设备名称  罐1", "open 设备名称  罐2", "closed 设备名称  罐2",
                                 "list 201", "closed 设备名称  罐1"}));
    QVERIFY(main->monitor_ui()->tile("203"));
    QCOMPARE(env.openAlarmList(), std::string());
    // B was answered while A stayed open: only A's answer switched the light off.
    int lightOff = 0;
    while (auto command = env.install().commandQueue().tryTake())
        if (command->get("alarm") == Value(0)) ++lightOff;
    QCOMPARE(lightOff, 1);
}

void MainTest::secondAlarmOfTheSameInstrumentWaitingInTheQueueIsHeldBack() {
    ConsoleFixture env;
    auto main = env.makeMain();
    QVERIFY(main);
    env.addDevice(ConsoleFixture::device(5, {{"pressure_status", 2}}));
    int popups = 0;
    ModalRunner::setHook([&](QDialog& d) {
        auto* alarm = qobject_cast<Alarm*>(&d);
        if (!alarm) return 0;
        ++popups;
        alarm->close_button()->click();
        return alarm->result();
    });
    // Two reports' messages queue up while the window is busy; the pop-up of
    // the first runs pending events as it opens, which delivers the second.
    std::atomic<int> sending{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i)
        senders.emplace_back([&] {
            ++sending;
            platform::sendWindowMessage("Ostrel-Cloud", platform::WM_ALARM, 5);
        });
    while (sending < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000 && popups == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 50 && popups < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (std::thread& t : senders) t.join();
    QCOMPARE(popups, 1);
    QCOMPARE(env.openAlarmList(), std::string());
}

QTEST_MAIN(MainTest)
#include "MainTest.moc"
