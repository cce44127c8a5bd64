// The alarm settings page: the item editor's limit texts and change records,
// and the page against a real database file (queuing, messages, paging).

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QValidator>
#include <QtTest>

#include <cstring>
#include <memory>
#include <string>

#include "ConsoleFixture.h"
#include "MessageScript.h"
#include "console/AlarmSet.h"
#include "console/AlarmSetItem.h"
#include "console/Main.h"
#include "console/Page_Obj.h"
#include "link/ParameterDecoder.h"
#include "processing/handleDataThread.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

using Q = AlarmSetItem::Quantity;

// "uri=val" of each record, joined by "|".
QString describe(const Records& records) {
    QStringList out;
    for (const Record& r : records)
        out << QString::fromStdString(r.get("uri").toText() + "=" + r.get("val").toText());
    return out.join(QLatin1Char('|'));
}

Record itemRow(const std::string& productId) {
    return Record{{"product_id", productId}, {"device_name", "罐A"}};
}

void fill(AlarmSetItem& item, Q q, const QString& low, const QString& high) {
    // setText, as a pre-fill from the store does: no validator in the way.
    item.lowEditor(q)->setText(low);
    item.highEditor(q)->setText(high);
}

QByteArray be32(uint32_t v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray single(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return be32(bits);
}

}  // namespace

class AlarmSetTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<AlarmSet> set_;

    void addDevices(int count) {
        for (int i = 1; i <= count; ++i) fx_->addDevice(ConsoleFixture::device(100 + i));
    }
    AlarmSet& build(int width = 1920) {
        page_ = std::make_unique<QWidget>();
        set_ = std::make_unique<AlarmSet>(page_.get(), width,
                                          QString::fromStdString(fx_->install().base()));
        set_->initUI();
        return *set_;
    }
    AlarmSetItem* itemOf(const std::string& productId) {
        for (AlarmSetItem* item : set_->items())
            if (item->productId() == productId) return item;
        return nullptr;
    }
    void queuePending(const std::string& productId, const char* col, const char* uri,
                      const char* val) {
        std::string error;
        QVERIFY2(insertRow(fx_->install().dbPath(), "device_config_log",
                           Record{{"cloud_id", 0},
                                  {"product_id", productId},
                                  {"uri", uri},
                                  {"col_name", col},
                                  {"val", val},
                                  {"status", "1"},
                                  {"create_time", 1},
                                  {"creator_id", 0}},
                           &error),
                 error.c_str());
    }
    Records configLog() {
        auto rows =
            selectRows(fx_->install().dbPath(),
                       "SELECT product_id, uri, col_name, val, status, cloud_id, creator_id, "
                       "end_time FROM device_config_log ORDER BY id");
        return rows.value_or(Records{});
    }
    Records pendingLog() {
        auto rows = selectRows(fx_->install().dbPath(),
                               "SELECT product_id, uri, col_name, val FROM device_config_log "
                               "WHERE status = '1' AND end_time IS NULL ORDER BY id");
        return rows.value_or(Records{});
    }

private slots:
    void init() { fx_ = std::make_unique<ConsoleFixture>(); }
    void cleanup() {
        set_.reset();
        page_.reset();
        fx_.reset();
    }

    // --- the item on its own -------------------------------------------------

    void splitRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::newRow("pair") << "10,90"
                              << "10"
                              << "90";
        QTest::newRow("no comma") << "10"
                                  << ""
                                  << "";
        QTest::newRow("three parts") << "1,2,3"
                                     << "1"
                                     << "2";
        QTest::newRow("empty high") << "5,"
                                    << "5"
                                    << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void splitRule() {
        QFETCH(QString, text);
        QFETCH(QString, low);
        QFETCH(QString, high);
        const auto parts = AlarmSetItem::splitLimits(text);
        QCOMPARE(parts.first, low);
        QCOMPARE(parts.second, high);
    }

    void itemShowsCurrentAndPendingLimits() {
        Record row{{"product_id", "20777"},
                   {"device_name", Value()},
                   {"liquid_alarm", "10,90"},
                   {"pressure_alarm", "0.2"},
                   {"temperature_alarm", "-40,60,7"},
                   {"liquid_wait_alarm", Value()},
                   {"pressure_wait_alarm", "0.5,1.6"},
                   {"temperature_wait_alarm", "-30"}};
        AlarmSetItem item(row);
        QCOMPARE(item.deviceName(), QStringLiteral("-"));
        QCOMPARE(item.currentLowLabel(Q::Level)->text(), QStringLiteral("低报警 ≤10"));
        QCOMPARE(item.currentHighLabel(Q::Level)->text(), QStringLiteral("高报警 ≥90"));
        QCOMPARE(item.currentLowLabel(Q::Pressure)->text(), QStringLiteral("低报警 ≤"));
        QCOMPARE(item.currentHighLabel(Q::Pressure)->text(), QStringLiteral("高报警 ≥"));
        QCOMPARE(item.currentHighLabel(Q::Temperature)->text(), QStringLiteral("高报警 ≥60"));
        QCOMPARE(item.lowEditor(Q::Level)->text(), QString());
        QCOMPARE(item.lowEditor(Q::Pressure)->text(), QStringLiteral("0.5"));
        QCOMPARE(item.highEditor(Q::Pressure)->text(), QStringLiteral("1.6"));
        QCOMPARE(item.lowEditor(Q::Temperature)->text(), QString());
        QCOMPARE(item.findChild<QLabel*>(QStringLiteral("alarm_set_product_id"))->text(),
                 QStringLiteral("20777"));
        for (const char* header :
             {"液位当前报警值(%)", "液位待生效报警值(%)", "压力当前报警值(MPa)",
              "压力待生效报警值(MPa)", "温度当前报警值(℃)", "温度待生效报警值(℃)"}) {
            bool found = false;
            for (QLabel* l : item.findChildren<QLabel*>())
                found = found || l->text() == QString::fromUtf8(header);
            QVERIFY2(found, header);
        }
    }

    void editorValidators_data() {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("level 0") << int(Q::Level) << "0" << true;
        QTest::newRow("level 100") << int(Q::Level) << "100" << true;
        QTest::newRow("level 101") << int(Q::Level) << "101" << false;
        QTest::newRow("level fraction") << int(Q::Level) << "10.5" << false;
        QTest::newRow("level negative") << int(Q::Level) << "-1" << false;
        QTest::newRow("pressure 35.0") << int(Q::Pressure) << "35.0" << true;
        QTest::newRow("pressure 0.5") << int(Q::Pressure) << "0.5" << true;
        QTest::newRow("pressure 35.5") << int(Q::Pressure) << "35.5" << false;
        QTest::newRow("pressure two decimals") << int(Q::Pressure) << "1.25" << false;
        QTest::newRow("pressure exponent") << int(Q::Pressure) << "1e1" << false;
        QTest::newRow("pressure comma") << int(Q::Pressure) << "1,5" << false;
        QTest::newRow("temperature -200") << int(Q::Temperature) << "-200" << true;
        QTest::newRow("temperature 80") << int(Q::Temperature) << "80" << true;
        QTest::newRow("temperature -201") << int(Q::Temperature) << "-201" << false;
        QTest::newRow("temperature 81") << int(Q::Temperature) << "81" << false;
    }
    void editorValidators() {
        QFETCH(int, quantity);
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        AlarmSetItem item(itemRow("201"));
        for (QLineEdit* e : {item.lowEditor(Q(quantity)), item.highEditor(Q(quantity))}) {
            QVERIFY(e->validator());
            QString t = text;
            int pos = 0;
            QCOMPARE(e->validator()->validate(t, pos) == QValidator::Acceptable, acceptable);
        }
    }

    void typedTextIsFiltered() {
        AlarmSetItem item(itemRow("201"));
        item.show();
        QTest::keyClicks(item.lowEditor(Q::Level), QStringLiteral("1a5x"));
        QCOMPARE(item.lowEditor(Q::Level)->text(), QStringLiteral("15"));
        QTest::keyClicks(item.highEditor(Q::Pressure), QStringLiteral("1.25"));
        QCOMPARE(item.highEditor(Q::Pressure)->text(), QStringLiteral("1.2"));
    }

    void changeRecords_data() {
        QTest::addColumn<QStringList>(
            "texts");  // level low/high, pressure low/high, temperature low/high
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("logged");
        QTest::newRow("three pairs as typed") << QStringList{"10", "90", "0.5", "1.6", "-40", "60"}
                                              << "l6=10,90|p4=0.5,1.6|t4=-40,60" << false;
        QTest::newRow("equal limits skipped")
            << QStringList{"50", "50", "", "", "", ""} << "" << false;
        QTest::newRow("low above high skipped")
            << QStringList{"90", "10", "2.0", "1.0", "", ""} << "" << false;
        QTest::newRow("one side empty skipped")
            << QStringList{"10", "", "0.5", "1.6", "", "60"} << "p4=0.5,1.6" << false;
        QTest::newRow("pressure in the reported form")
            << QStringList{"", "", "1", "2", "", ""} << "p4=1.0,2.0" << false;
        QTest::newRow("pressure trailing zeros dropped")
            << QStringList{"", "", "0.50", "1.60", "", ""} << "p4=0.5,1.6" << false;
        QTest::newRow("pressure point without decimals")
            << QStringList{"", "", "0", "5.", "", ""} << "p4=0.0,5.0" << false;
        QTest::newRow("temperature high capped at 80")
            << QStringList{"", "", "", "", "-40", "100"} << "t4=-40,80" << false;
        QTest::newRow("cap leaves an unordered pair")
            << QStringList{"", "", "", "", "85", "90"} << "" << false;
        QTest::newRow("lone minus stops the item")
            << QStringList{"-", "5", "0.5", "1.6", "-40", "60"} << "" << true;
        QTest::newRow("lone point keeps what came before")
            << QStringList{"10", "90", ".", "1.6", "-40", "60"} << "l6=10,90" << true;
        QTest::newRow("fractional level stops the item")
            << QStringList{"10.5", "90", "0.5", "1.6", "", ""} << "" << true;
        QTest::newRow("stored level out of range skipped")
            << QStringList{"10", "150", "0.5", "1.6", "", ""} << "p4=0.5,1.6" << true;
        QTest::newRow("stored pressure out of range skipped")
            << QStringList{"", "", "1", "40", "-40", "60"} << "t4=-40,60" << true;
    }
    void changeRecords() {
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        AlarmSetItem item(itemRow("20555"));
        fill(item, Q::Level, texts[0], texts[1]);
        fill(item, Q::Pressure, texts[2], texts[3]);
        fill(item, Q::Temperature, texts[4], texts[5]);
        const size_t before = fx_->errorLines();
        const Records records = item.getReturnVal();
        QCOMPARE(describe(records), expected);
        QCOMPARE(fx_->errorLines() > before, logged);
        for (const Record& r : records) {
            QCOMPARE(r.get("product_id").toText(), std::string("20555"));
            const std::string uri = r.get("uri").toText();
            const char* col = uri == "l6"   ? "liquid_alarm"
                              : uri == "p4" ? "pressure_alarm"
                                            : "temperature_alarm";
            QCOMPARE(r.get("col_name").toText(), std::string(col));
        }
    }

    // A pressure pair queued from whole numbers matches the instrument's own
    // report of those limits, so the processing side can close the entry.
    void queuedPressureIsConfirmedByTheReport() {
        fx_->addDevice(ConsoleFixture::device(4242));
        build();
        AlarmSetItem* item = itemOf("204242");
        QVERIFY(item);
        fill(*item, Q::Pressure, QStringLiteral("1"), QStringLiteral("2"));
        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("下发报警设置成功\n罐4242(204242) 压力: 1.0,2.0")});

        const ParameterDecoder::Member* p4 = ParameterDecoder::member(0x03, "p4");
        QVERIFY(p4);
        Record report;
        std::string error;
        QVERIFY2(
            ParameterDecoder::decode(*p4, be32(4242) + single(1.0f) + single(2.0f), report, &error),
            error.c_str());
        QCOMPARE(pendingLog().front().get("val").toText(), report.get("val").toText());

        handleDataThread processing(&fx_->install().config(), &fx_->install().dataQueue(),
                                    &fx_->install().commandQueue());
        processing.handleConfig(handleDataThread::readDeviceRows("204242"), report);
        QVERIFY(pendingLog().empty());
        QCOMPARE(configLog().front().get("status").toText(), std::string("3"));
    }

    // --- the page with the store ---------------------------------------------

    void submitQueuesEveryCompletePair() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", Value()}}));
        fx_->addDevice(ConsoleFixture::device(2));
        build();
        QCOMPARE(set_->items().size(), size_t(2));
        QCOMPARE(set_->items()[0]->productId(), std::string("202"));  // product id descending
        QCOMPARE(itemOf("201")->deviceName(), QStringLiteral("-"));
        fill(*itemOf("202"), Q::Level, QStringLiteral("10"), QStringLiteral("90"));
        fill(*itemOf("201"), Q::Pressure, QStringLiteral("0.5"), QStringLiteral("1.6"));
        fill(*itemOf("201"), Q::Temperature, QStringLiteral("-40"), QStringLiteral("60"));

        MessageScript boxes;
        page_->findChild<QPushButton*>(QStringLiteral("alarm_set_submit"))->click();

        QCOMPARE(boxes.shown().size(), size_t(1));
        const ShownBox& box = boxes.shown().front();
        QCOMPARE(box.title, QStringLiteral("报警设置"));
        // The message lists what was queued, in page order.
        QCOMPARE(
            box.text,
            QStringLiteral(
                "下发报警设置成功\n罐2(202) 液位: 10,90\n201 压力: 0.5,1.6\n201 温度: -40,60"));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QCOMPARE(box.roles.front(), QMessageBox::YesRole);
        QCOMPARE(box.icon, QMessageBox::NoIcon);

        const Records log = configLog();
        QCOMPARE(log.size(), size_t(3));
        const char* expected[][4] = {{"202", "l6", "liquid_alarm", "10,90"},
                                     {"201", "p4", "pressure_alarm", "0.5,1.6"},
                                     {"201", "t4", "temperature_alarm", "-40,60"}};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(log[i].get("product_id").toText(), std::string(expected[i][0]));
            QCOMPARE(log[i].get("uri").toText(), std::string(expected[i][1]));
            QCOMPARE(log[i].get("col_name").toText(), std::string(expected[i][2]));
            QCOMPARE(log[i].get("val").toText(), std::string(expected[i][3]));
            QCOMPARE(log[i].get("status").toText(), std::string("1"));
            QCOMPARE(log[i].get("cloud_id").toText(), std::string("0"));
            QCOMPARE(log[i].get("creator_id").toText(), std::string("0"));
            QVERIFY(log[i].get("end_time").isNull());
        }
        // The typed texts stay; the current labels wait for the next rebuild.
        QCOMPARE(itemOf("202")->lowEditor(Q::Level)->text(), QStringLiteral("10"));
        QCOMPARE(itemOf("202")->currentLowLabel(Q::Level)->text(), QStringLiteral("低报警 ≤"));
    }

    // Limits outside the range, typed key by key: the validators let them stand
    // as unfinished input. Each such pair is refused by name and range, nothing
    // of it is queued, and the success message lists only what was queued.
    void typedLimitsOutOfRangeAreRefusedByName() {
        fx_->addDevice(ConsoleFixture::device(1, {{"device_name", "一号罐"}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", "二号罐"}}));
        build();
        page_->show();
        auto type = [](QLineEdit* edit, const QString& text) {
            edit->clear();
            QTest::keyClicks(edit, text);
            QCOMPARE(edit->text(), text);
        };
        AlarmSetItem* one = itemOf("201");
        AlarmSetItem* two = itemOf("202");
        type(one->lowEditor(Q::Level), QStringLiteral("10"));
        type(one->highEditor(Q::Level), QStringLiteral("150"));
        type(one->lowEditor(Q::Pressure), QStringLiteral("0.5"));
        type(one->highEditor(Q::Pressure), QStringLiteral("1.6"));
        type(two->lowEditor(Q::Pressure), QStringLiteral("0.5"));
        type(two->highEditor(Q::Pressure), QStringLiteral("36"));
        type(two->lowEditor(Q::Temperature), QStringLiteral("-40"));
        type(two->highEditor(Q::Temperature), QStringLiteral("81"));

        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("下发报警设置成功\n一号罐(201) 压力: 0.5,1.6\n\n"
                                            "二号罐(202) 压力 0.5,36 超出范围 0.0~35.0MPa,未下发\n"
                                            "二号罐(202) 温度 -40,81 超出范围 -200~80℃,未下发\n"
                                            "一号罐(201) 液位 10,150 超出范围 0~100%,未下发")});
        const Records pending = pendingLog();
        QCOMPARE(pending.size(), size_t(1));
        QCOMPARE(pending[0].get("product_id").toText(), std::string("201"));
        QCOMPARE(pending[0].get("uri").toText(), std::string("p4"));

        // Only refused pairs: the refusal, not the invalid-data message.
        type(one->highEditor(Q::Level), QStringLiteral("101"));
        for (QLineEdit* e : {one->lowEditor(Q::Pressure), one->highEditor(Q::Pressure)}) e->clear();
        for (QLineEdit* e : {two->lowEditor(Q::Pressure), two->lowEditor(Q::Temperature)})
            e->clear();
        boxes.clear();
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("一号罐(201) 液位 10,101 超出范围 0~100%,未下发")});
        QCOMPARE(pendingLog().size(), size_t(1));
    }

    void nothingValidShowsTheInvalidMessage_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty page") << QStringList{"", "", "", "", "", ""};
        QTest::newRow("equal limits only") << QStringList{"50", "50", "", "", "", ""};
        QTest::newRow("one side only") << QStringList{"", "", "0.5", "", "", ""};
    }
    void nothingValidShowsTheInvalidMessage() {
        QFETCH(QStringList, texts);
        fx_->addDevice(ConsoleFixture::device(1));
        build();
        AlarmSetItem* item = itemOf("201");
        fill(*item, Q::Level, texts[0], texts[1]);
        fill(*item, Q::Pressure, texts[2], texts[3]);
        fill(*item, Q::Temperature, texts[4], texts[5]);
        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("数据无效,必须高低都填写,且低报警值小于高报警值")});
        QCOMPARE(boxes.shown().front().title, QStringLiteral("报警设置"));
        QVERIFY(configLog().empty());
    }

    void loneLowEditorIgnoredBesideAnotherPair() {
        fx_->addDevice(ConsoleFixture::device(1));
        fx_->addDevice(ConsoleFixture::device(2));
        build();
        itemOf("201")->lowEditor(Q::Level)->setText(QStringLiteral("10"));
        fill(*itemOf("202"), Q::Pressure, QStringLiteral("0.2"), QStringLiteral("1.2"));
        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("下发报警设置成功\n罐2(202) 压力: 0.2,1.2")});
        const Records pending = pendingLog();
        QCOMPARE(pending.size(), size_t(1));
        QCOMPARE(pending[0].get("product_id").toText(), std::string("202"));
        QCOMPARE(pending[0].get("val").toText(), std::string("0.2,1.2"));
    }

    void pendingTemperatureAbove80IsQueuedCapped() {
        fx_->addDevice(ConsoleFixture::device(1, {{"temperature_alarm", "-50,70"}}));
        queuePending("201", "temperature_alarm", "t4", "-40,95");
        build();
        AlarmSetItem* item = itemOf("201");
        QCOMPARE(item->lowEditor(Q::Temperature)->text(), QStringLiteral("-40"));
        QCOMPARE(item->highEditor(Q::Temperature)->text(), QStringLiteral("95"));
        QCOMPARE(item->currentLowLabel(Q::Temperature)->text(), QStringLiteral("低报警 ≤-50"));
        MessageScript boxes;
        set_->alarm_set_submit();
        const Records log = configLog();
        QCOMPARE(log.size(), size_t(2));
        QCOMPARE(log[0].get("status").toText(), std::string("7"));
        QVERIFY(!log[0].get("end_time").isNull());
        QCOMPARE(log[1].get("val").toText(), std::string("-40,80"));
        QCOMPARE(log[1].get("status").toText(), std::string("1"));
    }

    void pendingRowsFillTheirOwnInstrumentAndQuantity() {
        fx_->addDevice(ConsoleFixture::device(1));
        fx_->addDevice(ConsoleFixture::device(2));
        queuePending("201", "liquid_alarm", "l6", "5,95");
        queuePending("201", "liquid_alarm", "l6", "15,85");  // read later: wins
        queuePending("202", "pressure_alarm", "p4", "0.3,2.5");
        queuePending("202", "velmora_back", "v9", "1,2");  // not an alarm limit
        build();
        QCOMPARE(itemOf("201")->lowEditor(Q::Level)->text(), QStringLiteral("15"));
        QCOMPARE(itemOf("201")->highEditor(Q::Level)->text(), QStringLiteral("85"));
        QCOMPARE(itemOf("201")->lowEditor(Q::Pressure)->text(), QString());
        QCOMPARE(itemOf("202")->lowEditor(Q::Level)->text(), QString());
        QCOMPARE(itemOf("202")->highEditor(Q::Pressure)->text(), QStringLiteral("2.5"));
    }

    void resubmitQueuesAgainAndWithdrawsTheOlder() {
        fx_->addDevice(ConsoleFixture::device(1));
        build();
        fill(*itemOf("201"), Q::Level, QStringLiteral("20"), QStringLiteral("80"));
        MessageScript boxes;
        set_->alarm_set_submit();
        set_->alarm_set_submit();
        const Records log = configLog();
        QCOMPARE(log.size(), size_t(2));
        QCOMPARE(log[0].get("status").toText(), std::string("7"));
        QCOMPARE(log[1].get("status").toText(), std::string("1"));
        const QString success = QStringLiteral("下发报警设置成功\n罐1(201) 液位: 20,80");
        QCOMPARE(boxes.texts(), (QStringList{success, success}));
    }

    void storeFailureShowsTheFailureMessage() {
        fx_->addDevice(ConsoleFixture::device(1));
        build();
        fill(*itemOf("201"), Q::Level, QStringLiteral("20"), QStringLiteral("80"));
        auto created = selectRows(fx_->install().dbPath(),
                                  "CREATE TRIGGER refuse BEFORE INSERT ON device_config_log "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY(created);
        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("下发报警设置失败")});
        QVERIFY(pendingLog().empty());
    }

    void resetDropsTypedTexts() {
        fx_->addDevice(ConsoleFixture::device(1, {{"liquid_alarm", "10,90"}}));
        queuePending("201", "pressure_alarm", "p4", "0.5,1.6");
        build();
        fill(*itemOf("201"), Q::Pressure, QStringLiteral("3.0"), QStringLiteral("4.0"));
        fill(*itemOf("201"), Q::Level, QStringLiteral("1"), QStringLiteral("2"));
        // The processing side has confirmed the level meanwhile.
        fx_->updateDevice("201", {{"liquid_alarm", "1,2"}});
        page_->findChild<QPushButton*>(QStringLiteral("alarm_set_reset"))->click();
        AlarmSetItem* item = itemOf("201");
        QCOMPARE(item->lowEditor(Q::Pressure)->text(), QStringLiteral("0.5"));
        QCOMPARE(item->lowEditor(Q::Level)->text(), QString());
        QCOMPARE(item->currentHighLabel(Q::Level)->text(), QStringLiteral("高报警 ≥2"));
        QCOMPARE(set_->items().size(), size_t(1));
    }

    void nineInstrumentsMakeThreePages() {
        addDevices(9);
        build();
        Page_Obj* pager = set_->pager();
        QVERIFY(pager);
        QCOMPARE(pager->showTotalPage(), 3);
        QCOMPARE(set_->items().size(), size_t(4));
        QCOMPARE(set_->items().front()->productId(), std::string("20109"));

        MessageScript boxes;
        set_->page_controller({QStringLiteral("final"), pager->curPage->text()});
        QCOMPARE(set_->current_page(), 3);
        QCOMPARE(set_->items().size(), size_t(1));
        QCOMPARE(set_->items().front()->productId(), std::string("20101"));

        set_->page_controller({QStringLiteral("next"), pager->curPage->text()});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已经是最后一页了")});
        QCOMPARE(set_->items().size(), size_t(1));

        set_->page_controller({QStringLiteral("pre"), pager->curPage->text()});
        QCOMPARE(set_->current_page(), 2);
        QCOMPARE(set_->items().front()->productId(), std::string("20105"));
        // Showing the page again rebuilds the same page.
        set_->alarm_set_data();
        QCOMPARE(set_->items().front()->productId(), std::string("20105"));
        QCOMPARE(set_->items().size(), size_t(4));
    }

    void submitTouchesOnlyTheShownPage() {
        addDevices(5);
        queuePending("20101", "liquid_alarm", "l6", "10,90");  // on page 2
        build();
        fill(*itemOf("20105"), Q::Level, QStringLiteral("30"), QStringLiteral("70"));
        MessageScript boxes;
        set_->alarm_set_submit();
        const Records pending = pendingLog();
        QCOMPARE(pending.size(), size_t(2));
        QCOMPARE(pending[0].get("product_id").toText(), std::string("20101"));
        QCOMPARE(pending[1].get("product_id").toText(), std::string("20105"));
    }

    // A fresh installation lists no instrument at start; those that report
    // later must be reachable as soon as the page's data is read again.
    void pageCountFollowsTheInstruments() {
        build();
        QCOMPARE(set_->pager()->showTotalPage(), 0);
        for (int i = 1; i <= 5; ++i) fx_->addDevice(ConsoleFixture::device(100 + i));
        set_->alarm_set_data();  // as showing the page does
        QCOMPARE(set_->pager()->totalPage->text(), QStringLiteral("共2页"));
        QCOMPARE(set_->items().size(), size_t(4));
        MessageScript boxes;
        set_->page_controller({QStringLiteral("next"), set_->pager()->curPage->text()});
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(set_->current_page(), 2);
        QCOMPARE(set_->items().size(), size_t(1));
        QCOMPARE(set_->items().front()->productId(), std::string("20101"));

        // Fewer instruments: the page beyond the new count shows the last one.
        fx_->removeDevice("20105");
        fx_->removeDevice("20104");
        set_->alarm_reset_button();
        QCOMPARE(set_->pager()->showTotalPage(), 1);
        QCOMPARE(set_->current_page(), 1);
        QCOMPARE(set_->pager()->curPage->text(), QStringLiteral("1"));
        QCOMPARE(set_->items().size(), size_t(3));
    }

    void noInstrumentsBuildsAnEmptyPage() {
        build();
        QVERIFY(set_->items().empty());
        QCOMPARE(set_->pager()->showTotalPage(), 0);
        MessageScript boxes;
        set_->alarm_set_submit();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("数据无效,必须高低都填写,且低报警值小于高报警值")});
    }

    // In the main window: built at start, reloaded by its navigation button.
    void mainWindowShowsAndReloadsThePage() {
        addDevices(5);
        std::unique_ptr<Main> main = fx_->makeMain();
        QVERIFY(main);
        QWidget* page = main->page_widget(Main::AlarmSetPage);
        QCOMPARE(page->findChildren<AlarmSetItem*>().size(), 4);
        auto* pager = page->findChild<Page_Obj*>();
        QVERIFY(pager);
        QCOMPARE(pager->showTotalPage(), 2);

        AlarmSetItem* first = page->findChildren<AlarmSetItem*>().front();
        first->lowEditor(Q::Level)->setText(QStringLiteral("1"));
        queuePending("20105", "liquid_alarm", "l6", "15,85");
        main->display(main->navigation_button(Main::AlarmSetPage), Main::AlarmSetPage);
        QCOMPARE(main->stack()->currentIndex(), int(Main::AlarmSetPage));
        const auto items = page->findChildren<AlarmSetItem*>();
        QCOMPARE(items.size(), 4);
        AlarmSetItem* reloaded = nullptr;
        for (AlarmSetItem* i : items)
            if (i->productId() == "20105") reloaded = i;
        QVERIFY(reloaded);
        QCOMPARE(reloaded->lowEditor(Q::Level)->text(), QStringLiteral("15"));
    }

    // Every column header is readable in full, on one line or wrapped, on the
    // narrowest and the widest desktop.
    void headersShowTheirWholeText_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1024") << 1024;
        QTest::newRow("1366") << 1366;
        QTest::newRow("1920") << 1920;
    }
    void headersShowTheirWholeText() {
        QFETCH(int, width);
        fx_.reset();
        fx_ = std::make_unique<ConsoleFixture>(QSize(width, 768));
        addDevices(1);
        std::unique_ptr<Main> main = fx_->makeMain();
        QVERIFY(main);
        main->show();
        main->display(main->navigation_button(Main::AlarmSetPage), Main::AlarmSetPage);
        QCoreApplication::processEvents();
        const auto items = main->page_widget(Main::AlarmSetPage)->findChildren<AlarmSetItem*>();
        QCOMPARE(items.size(), 1);
        int headers = 0;
        for (QLabel* label : items.front()->findChildren<QLabel*>()) {
            if (!label->text().contains(QStringLiteral("报警值"))) continue;
            ++headers;
            const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
            const QRect need = label->fontMetrics().boundingRect(
                QRect(0, 0, label->contentsRect().width(), 10000), flags, label->text());
            QVERIFY2(need.width() <= label->contentsRect().width() &&
                         need.height() <= label->contentsRect().height(),
                     qPrintable(label->text() + QStringLiteral(" needs ") +
                                QString::number(need.width()) + QLatin1Char('x') +
                                QString::number(need.height()) + QStringLiteral(", has ") +
                                QString::number(label->contentsRect().width()) + QLatin1Char('x') +
                                QString::number(label->contentsRect().height())));
        }
        QCOMPARE(headers, 6);
    }

    void buttonRowGeometry() {
        fx_->addDevice(ConsoleFixture::device(1));
        build(1600);
        QWidget* row = page_->findChild<QWidget*>(QStringLiteral("alarm_set_buttons"));
        QVERIFY(row);
        QCOMPARE(row->minimumSize(), QSize(1550, 50));
        QCOMPARE(row->maximumSize(), QSize(1550, 50));
        for (const char* name : {"alarm_set_submit", "alarm_set_reset"}) {
            auto* b = page_->findChild<QPushButton*>(QString::fromLatin1(name));
            QCOMPARE(b->minimumSize(), QSize(100, 30));
            QCOMPARE(b->maximumSize(), QSize(100, 30));
        }
    }
};

QTEST_MAIN(AlarmSetTest)
#include "AlarmSetTest.moc"
