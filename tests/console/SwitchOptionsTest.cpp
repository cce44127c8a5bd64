// The system-switch group of the configuration page and the options texts
// of the parameter definitions.

#include <QCheckBox>
#include <QtTest>

#include <memory>
#include <string>

#include "ConsoleFixture.h"
#include "console/sysSwitchCheckbox.h"
#include "export/OptionsText.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {
const char* const kSwitchOptions = "{'GPS': 1, 'LoRa': 2, '蜂鸣器': 4}";
}

class SwitchOptionsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fx_;
    std::string db() { return fx_->install().dbPath(); }

private slots:
    void init() { fx_ = std::make_unique<ConsoleFixture>(); }
    void cleanup() { fx_.reset(); }

    // --- the switch group ----------------------------------------------------

    void switchGroup_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<qlonglong>("current");
        QTest::addColumn<bool>("modifiable");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("ticked");  // one 0/1 per box
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<bool>("logged");
        const QStringList three{"GPS", "LoRa", "蜂鸣器"};
        QTest::newRow("bits 1 and 4 set")
            << kSwitchOptions << 5LL << true << three << "101" << 5LL << false;
        QTest::newRow("none set, read-only")
            << kSwitchOptions << 0LL << false << three << "000" << 0LL << false;
        QTest::newRow("foreign bits ignored")
            << kSwitchOptions << 10LL << false << three << "010" << 2LL << false;
        QTest::newRow("unreadable text")
            << "{'GPS': 1," << 1LL << true << QStringList{} << "" << 0LL << true;
        QTest::newRow("code is not run") << "__import__('os').system('true')" << 1LL << true
                                         << QStringList{} << "" << 0LL << true;
        QTest::newRow("built up to a bad bit value") << "{'A': 1, 'B': 'x', 'C': 4}" << 5LL << true
                                                     << QStringList{"A"} << "1" << 1LL << true;
    }
    void switchGroup() {
        QFETCH(QString, options);
        QFETCH(qlonglong, current);
        QFETCH(bool, modifiable);
        QFETCH(QStringList, labels);
        QFETCH(QString, ticked);
        QFETCH(qlonglong, total);
        QFETCH(bool, logged);
        const size_t before = fx_->errorLines();
        sysSwitchCheckbox group(options, current, modifiable);
        QStringList seen;
        QString state;
        for (QCheckBox* box : group.boxes()) {
            seen << box->text();
            state += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
            QCOMPARE(box->isEnabled(), modifiable);
        }
        QCOMPARE(seen, labels);
        QCOMPARE(state, ticked);
        QCOMPARE(fx_->errorLines() > before, logged);
        QCOMPARE(group.getTotalVal(), total);
    }

    void switchTotalFollowsTheBoxes() {
        sysSwitchCheckbox group(QString::fromUtf8(kSwitchOptions), 0, true);
        QCOMPARE(group.getTotalVal(), 0LL);
        group.boxes()[0]->setChecked(true);
        group.boxes()[2]->setChecked(true);
        QCOMPARE(group.getTotalVal(), 5LL);
        group.boxes()[0]->setChecked(false);
        QCOMPARE(group.getTotalVal(), 4LL);
    }

    // --- options texts -------------------------------------------------------

    void optionsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // "key=label|..." or "!" for refused
        QTest::newRow("bare keys") << "{0: '关闭', 1: '开启'}"
                                   << "0=关闭|1=开启";
        QTest::newRow("quoted keys") << "{\"0\": \"关闭\", \"1\": \"开启\"}"
                                     << "0=关闭|1=开启";
        QTest::newRow("sorted by key") << "{2: 'c', 0: 'a', 10: 'k', 1: 'b'}"
                                       << "0=a|1=b|2=c|10=k";
        QTest::newRow("separators inside labels") << "{0: 'a: 1, 2', 1: '{x}'}"
                                                  << "0=a: 1, 2|1={x}";
        QTest::newRow("negative key") << "{-1: 'none', 0: 'zero'}"
                                      << "-1=none|0=zero";
        QTest::newRow("number label") << "{0: 5}"
                                      << "0=5";
        QTest::newRow("text key") << "{'on': 1}"
                                  << "!";
        QTest::newRow("fractional key") << "{1.5: 'x'}"
                                        << "!";
        QTest::newRow("list") << "[0, 1]"
                              << "!";
        QTest::newRow("unterminated") << "{0: 'a'"
                                      << "!";
        QTest::newRow("call") << "dict(a=1)"
                              << "!";
    }
    void optionsText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::string error;
        const auto options = OptionsText::parse(text, &error);
        if (expected == QStringLiteral("!")) {
            QVERIFY(!options);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY2(options, error.c_str());
        QStringList got;
        for (const auto& [key, label] : *options)
            got << QString::number(key) + QLatin1Char('=') + label;
        QCOMPARE(got.join(QLatin1Char('|')), expected);
    }

    void shippedOptionsTextsAllRead() {
        auto rows = selectRows(db(),
                               "SELECT col_name, default_val FROM sysinfo_coap WHERE "
                               "default_val IS NOT NULL AND default_val <> ''");
        QVERIFY(rows && !rows->empty());
        for (const Record& r : *rows) {
            const QString text = QString::fromStdString(r.get("default_val").toText());
            if (r.get("col_name").toText() == "sys_switch") {
                sysSwitchCheckbox group(text);
                QVERIFY(group.complete());
                QVERIFY(!group.boxes().isEmpty());
                continue;
            }
            std::string error;
            const auto options = OptionsText::parse(text, &error);
            QVERIFY2(options, (r.get("col_name").toText() + ": " + error).c_str());
            // Consecutive keys from 0, so the pending value is entry value + 1.
            for (size_t i = 0; i < options->size(); ++i)
                QCOMPARE((*options)[i].first, (long long)i);
        }
    }
};

QTEST_MAIN(SwitchOptionsTest)
#include "SwitchOptionsTest.moc"
