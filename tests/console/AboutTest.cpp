// The About dialog: its pages, the gateway self-check and the mode switch,
// answered by the gateway link's real command handling over a scripted line.

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "console/About.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "core/Config.h"
#include "link/GatewayCommands.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Short waits between polls; the poll counts are the dialog's own.
constexpr int kCheckPollMs = 40;
constexpr int kModePollMs = 30;
// Bounded waits for the flows to end (well above 4 polls).
constexpr int kFlowTimeoutMs = 5000;

// The gateway side: the link's own command handling, sending into a list, and
// a gateway that acknowledges each command with a chosen result.
class Gateway {
public:
    explicit Gateway(TestInstall& install)
        : install_(install),
          commands_(install.config(), [this](const QByteArray& m) { sent_.push_back(m); }) {}

    // One idle poll of the link: takes at most one queued command.
    void poll() { commands_.step(install_.commandQueue()); }
    // Acknowledges the last message sent with `result`.
    void acknowledgeLast(uint8_t result) {
        QVERIFY(!sent_.empty());
        const QByteArray& m = sent_.back();
        QByteArray ack;
        ack.append(char(0x60))
            .append(char(0x41))
            .append(m[2])
            .append(m[3])
            .append(char(0))
            .append(char(result));
        commands_.acknowledge(ack);
    }
    const std::vector<QByteArray>& sent() const { return sent_; }

private:
    TestInstall& install_;
    std::vector<QByteArray> sent_;
    GatewayCommands commands_;
};

std::string configText(TestInstall& install, const char* section, const char* key) {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    return install.config().text(section, key).value_or("<missing>");
}

void setConfig(TestInstall& install, const char* section, const char* key,
               const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    QVERIFY(install.config().setAndSave(section, key, Value(value)));
}

std::vector<long long> takeAlarms(RecordQueue& q) {
    std::vector<long long> out;
    while (auto r = q.tryTake()) out.push_back(r->get("alarm").asInt());
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<long long>)

class AboutTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fx_;

    TestInstall& install() { return fx_->install(); }
    std::unique_ptr<About> open() {
        auto about = std::make_unique<About>(nullptr);
        about->setPollIntervals(kCheckPollMs, kModePollMs);
        return about;
    }

private slots:
    void init() { fx_ = std::make_unique<ConsoleFixture>(); }
    void cleanup() { fx_.reset(); }

    // --- window and version page ----------------------------------------------

    void windowAndPages() {
        setConfig(install(), "DEFAULT", "lora_version", "D2-GW-1.4");
        auto about = open();
        QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(about->size(), QSize(600, 500));
        QVERIFY(about->isModal());
        QListWidget* list = about->pageList();
        QVERIFY(list);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("版本号"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("网关设置"));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(about->pages()->currentIndex(), 0);
        list->setCurrentRow(1);
        QCOMPARE(about->pages()->currentIndex(), 1);

        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("about_version"))->text(),
                 QStringLiteral("版本号   ") +
                     QString::fromStdString(configText(install(), "DEFAULT", "version")));
        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("about_lora_version"))->text(),
                 QStringLiteral("Lora   D2-GW-1.4"));
        QVERIFY(!about->findChild<QLabel*>(QStringLiteral("about_rights"))->text().isEmpty());
        QVERIFY(!about->findChild<QLabel*>(QStringLiteral("about_logo"))
                     ->pixmap(Qt::ReturnByValue)
                     .isNull());
        bool titled = false;
        for (QLabel* l : about->findChildren<QLabel*>())
            titled = titled || l->text() == QStringLiteral("关于系统");
        QVERIFY(titled);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("检测"));
        QVERIFY(about->checkStatus()->text().isEmpty());
        QVERIFY(about->modeStatus()->text().isEmpty());
        QCOMPARE(about->modeChoice()->itemText(0), QStringLiteral("工作模式"));
        QCOMPARE(about->modeChoice()->itemText(1), QStringLiteral("测试模式"));
    }

    void mainWindowOpensTheDialogModally() {
        std::unique_ptr<Main> main = fx_->makeMain();
        QVERIFY(main);
        int opened = 0;
        ModalRunner::setHook([&](QDialog& d) {
            auto* about = qobject_cast<About*>(&d);
            if (!about) return int(QDialog::Rejected);
            ++opened;
            [&] {
                QCOMPARE(about->parentWidget(), static_cast<QWidget*>(main.get()));
                QVERIFY(about->pageList());
                QCOMPARE(about->modeChoice()->currentIndex(), 0);
            }();
            return int(QDialog::Accepted);
        });
        main->open_page(QStringLiteral("about"));
        main->open_page(QStringLiteral("other"));
        ModalRunner::setHook({});
        QCOMPARE(opened, 1);
    }

    void closeButtonAccepts() {
        auto about = open();
        about->show();
        QPushButton* close = about->findChild<QPushButton*>(QStringLiteral("about_close"));
        QVERIFY(close);
        QCOMPARE(close->size(), QSize(20, 20));
        close->click();
        QCOMPARE(about->result(), int(QDialog::Accepted));
        QVERIFY(!about->isVisible());
    }

    void missingKeysLeaveTheirPartEmpty_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // "<remove>" drops the key
        QTest::addColumn<bool>("versionPage");
        QTest::addColumn<bool>("gatewayPage");
        QTest::newRow("no version") << "DEFAULT/version"
                                    << "<remove>" << false << false;
        QTest::newRow("no gateway version") << "DEFAULT/lora_version"
                                            << "<remove>" << false << false;
        QTest::newRow("no mode") << "DATA/mode"
                                 << "<remove>" << true << false;
        QTest::newRow("mode not a number") << "DATA/mode"
                                           << "work" << true << false;
    }
    void missingKeysLeaveTheirPartEmpty() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, versionPage);
        QFETCH(bool, gatewayPage);
        const QStringList parts = key.split(QLatin1Char('/'));
        std::string ini = readFile(install().configPath());
        if (value == QStringLiteral("<remove>")) {
            const std::string prefix = parts[1].toStdString() + " = ";
            const size_t at = ini.find("\n" + prefix);
            QVERIFY(at != std::string::npos);
            ini.erase(at + 1, ini.find('\n', at + 1) - at);
        } else {
            setConfig(install(), parts[0].toLatin1().constData(), parts[1].toLatin1().constData(),
                      value.toStdString());
            ini = readFile(install().configPath());
        }
        {
            std::lock_guard<std::recursive_mutex> lock(Config::lock());
            QVERIFY(install().config().parse(ini));
        }
        const size_t before = fx_->errorLines();
        auto about = open();
        QVERIFY(fx_->errorLines() > before);
        QCOMPARE(about->findChild<QLabel*>(QStringLiteral("about_version")) != nullptr,
                 versionPage);
        QCOMPARE(about->checkButton() != nullptr, gatewayPage);
        QCOMPARE(about->modeChoice() != nullptr, gatewayPage);
        // Esc still closes it.
        about->show();
        QTest::keyClick(about.get(), Qt::Key_Escape);
        QCOMPARE(about->result(), int(QDialog::Rejected));
        QVERIFY(!about->isVisible());
        QVERIFY(install().commandQueue().empty());
    }

    // --- self-check --------------------------------------------------------------

    void resultTexts_data() {
        QTest::addColumn<qlonglong>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0LL << "无故障";
        QTest::newRow("1") << 1LL << "GPS故障";
        QTest::newRow("2") << 2LL << "LoRa故障";
        QTest::newRow("3") << 3LL << "GPS和LoRa故障";
        QTest::newRow("4") << 4LL << "无响应";
        QTest::newRow("5") << 5LL << "未知结果5";
        QTest::newRow("255") << 255LL << "未知结果255";
    }
    void resultTexts() {
        QFETCH(qlonglong, result);
        QFETCH(QString, text);
        QCOMPARE(About::checkResultText(result), text);
    }

    void acknowledgedCheckShowsItsResult_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("LoRa fault") << 2 << "LoRa故障";
        QTest::newRow("no fault") << 0 << "无故障";
        QTest::newRow("outside the table") << 9 << "未知结果9";
    }
    void acknowledgedCheckShowsItsResult() {
        QFETCH(int, result);
        QFETCH(QString, text);
        Gateway gateway(install());
        auto about = open();
        about->setPollIntervals(kCheckPollMs, kModePollMs);
        QTest::mouseClick(about->checkButton(), Qt::LeftButton);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        gateway.poll();
        QCOMPARE(gateway.sent().size(), size_t(1));
        QCOMPARE(gateway.sent().back().mid(4), QByteArray("\xB2o4\xFF", 4));
        gateway.acknowledgeLast(static_cast<uint8_t>(result));
        QCOMPARE(configText(install(), "DATA", "lora_check_result"), std::to_string(result));

        QTRY_COMPARE_WITH_TIMEOUT(about->checkStatus()->text(), text, kFlowTimeoutMs);
        QCOMPARE(about->checkPollsMade(), 1);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("重新检测"));
        QCOMPARE(configText(install(), "DATA", "lora_check_result"), std::string("-1"));
        // Written back to the file as well.
        Config reread;
        QVERIFY(reread.load(install().configPath()));
        QCOMPARE(reread.text("DATA", "lora_check_result").value_or(""), std::string("-1"));
    }

    void clicksDuringACheckAreIgnored() {
        auto about = open();
        about->checkGateway();
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        QTest::mouseClick(about->checkButton(), Qt::LeftButton);
        about->checkGateway();
        QCOMPARE(takeAlarms(install().commandQueue()), (std::vector<long long>{2}));

        // No answer within four polls.
        QTRY_COMPARE_WITH_TIMEOUT(about->checkStatus()->text(), QStringLiteral("超时无响应"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->checkPollsMade(), 4);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("重新检测"));
        QCOMPARE(configText(install(), "DATA", "lora_check_result"), std::string("-1"));

        // After a time-out a click starts a new check, with an empty status.
        QTest::mouseClick(about->checkButton(), Qt::LeftButton);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        QVERIFY(about->checkStatus()->text().isEmpty());
        QCOMPARE(takeAlarms(install().commandQueue()), (std::vector<long long>{2}));
    }

    void checkPollsFourTimesBeforeGivingUp() {
        auto about = open();
        about->setPollIntervals(200, kModePollMs);
        about->checkGateway();
        QElapsedTimer waited;
        waited.start();
        QTRY_COMPARE_WITH_TIMEOUT(about->checkStatus()->text(), QStringLiteral("超时无响应"),
                                  kFlowTimeoutMs);
        // Four polls, 200 ms apart: not before 800 ms.
        QVERIFY2(waited.elapsed() >= 780, QByteArray::number(waited.elapsed()).constData());
    }

    void resultArrivingAtTheLastPollIsShown() {
        auto about = open();
        about->setPollIntervals(400, kModePollMs);
        about->checkGateway();
        // Three polls find nothing; the fourth finds the gateway link's time-out result.
        QTRY_COMPARE_WITH_TIMEOUT(about->checkPollsMade(), 3, kFlowTimeoutMs);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        setConfig(install(), "DATA", "lora_check_result", "4");
        QTRY_COMPARE_WITH_TIMEOUT(about->checkStatus()->text(), QStringLiteral("无响应"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->checkPollsMade(), 4);
        QCOMPARE(configText(install(), "DATA", "lora_check_result"), std::string("-1"));
    }

    void unreadableResultEndsTheCheck() {
        auto about = open();
        setConfig(install(), "DATA", "lora_check_result", "garbled");
        const size_t before = fx_->errorLines();
        about->checkGateway();
        QTRY_VERIFY_WITH_TIMEOUT(fx_->errorLines() > before, kFlowTimeoutMs);
        QTest::qWait(kCheckPollMs * 6);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        QVERIFY(about->checkStatus()->text().isEmpty());
        about->checkGateway();
        QCOMPARE(takeAlarms(install().commandQueue()), (std::vector<long long>{2}));
    }

    void closingEndsARunningCheck() {
        auto about = open();
        about->show();
        about->checkGateway();
        about->reject();
        setConfig(install(), "DATA", "lora_check_result", "1");
        QTest::qWait(kCheckPollMs * 6);
        // The late result stays in the configuration.
        QCOMPARE(configText(install(), "DATA", "lora_check_result"), std::string("1"));
        QVERIFY(about->checkStatus()->text().isEmpty());
    }

    // --- mode switch -------------------------------------------------------------

    void buildingSendsNoCommand_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("shown");
        QTest::newRow("work mode") << "0" << 0;
        QTest::newRow("test mode") << "1" << 1;
        QTest::newRow("unknown mode counts as work") << "7" << 0;
    }
    void buildingSendsNoCommand() {
        QFETCH(QString, mode);
        QFETCH(int, shown);
        setConfig(install(), "DATA", "mode", mode.toStdString());
        auto about = open();
        QCOMPARE(about->modeChoice()->currentIndex(), shown);
        QCOMPARE(about->rememberedMode(), shown);
        QVERIFY(install().commandQueue().empty());
    }

    void choosingTheCurrentModeQueuesNothing() {
        setConfig(install(), "DATA", "mode", "1");
        auto about = open();
        // The gateway went back to work mode meanwhile; the operator picks it.
        setConfig(install(), "DATA", "mode", "0");
        about->modeChoice()->setCurrentIndex(0);
        QVERIFY(install().commandQueue().empty());
        QVERIFY(about->modeStatus()->text().isEmpty());
    }

    void switchAcknowledgedBeforeTheFirstPoll() {
        Gateway gateway(install());
        auto about = open();
        about->modeChoice()->setCurrentIndex(1);
        QCOMPARE(about->modeStatus()->text(), QStringLiteral("正在打开"));
        gateway.poll();
        QCOMPARE(gateway.sent().back().mid(4), QByteArray("\xB2o5\xFF\x01", 5));
        gateway.acknowledgeLast(1);
        QCOMPARE(configText(install(), "DATA", "mode"), std::string("1"));
        QTRY_COMPARE_WITH_TIMEOUT(about->modeStatus()->text(), QStringLiteral("测试模式已打开"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->modePollsMade(), 1);
        QCOMPARE(about->rememberedMode(), 1);
        QCOMPARE(about->modeChoice()->currentIndex(), 1);

        // And back to work mode.
        about->modeChoice()->setCurrentIndex(0);
        gateway.poll();
        QCOMPARE(gateway.sent().back().mid(4), QByteArray("\xB2o5\xFF\x00", 5));
        gateway.acknowledgeLast(0);
        QTRY_COMPARE_WITH_TIMEOUT(about->modeStatus()->text(), QStringLiteral("工作模式已打开"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->rememberedMode(), 0);
    }

    void unknownModeStillSwitches() {
        setConfig(install(), "DATA", "mode", "7");
        Gateway gateway(install());
        auto about = open();
        QCOMPARE(about->modeChoice()->currentIndex(), 0);
        about->modeChoice()->setCurrentIndex(1);
        QCOMPARE(takeAlarms(install().commandQueue()), (std::vector<long long>{4}));
    }

    void unansweredSwitchRestoresTheChoice_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::vector<long long>>("commands");
        QTest::newRow("gateway in work mode") << "0" << std::vector<long long>{4};
        // 7 differs from the restored index 0 too: work mode is asked for once.
        QTest::newRow("gateway in an unknown mode") << "7" << std::vector<long long>{4, 3};
    }
    void unansweredSwitchRestoresTheChoice() {
        QFETCH(QString, mode);
        QFETCH(std::vector<long long>, commands);
        setConfig(install(), "DATA", "mode", mode.toStdString());
        auto about = open();
        about->modeChoice()->setCurrentIndex(1);
        QCOMPARE(about->modeStatus()->text(), QStringLiteral("正在打开"));
        QTRY_COMPARE_WITH_TIMEOUT(about->modeStatus()->text(), QStringLiteral("打开超时,请重试"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->modeChoice()->currentIndex(), 0);
        QCOMPARE(about->rememberedMode(), 0);
        // Nothing more follows: the restore ends after its own three polls.
        QTest::qWait(kModePollMs * 8);
        QCOMPARE(about->modeStatus()->text(), QStringLiteral("打开超时,请重试"));
        QCOMPARE(about->modePollsMade(), 3);
        QCOMPARE(takeAlarms(install().commandQueue()), commands);
    }

    void switchSucceedsOnlyAwayFromTheRememberedMode() {
        Gateway gateway(install());
        auto about = open();
        about->modeChoice()->setCurrentIndex(1);
        gateway.poll();
        // The gateway acknowledges with work mode, which it was in already.
        gateway.acknowledgeLast(0);
        QTRY_COMPARE_WITH_TIMEOUT(about->modeStatus()->text(), QStringLiteral("打开超时,请重试"),
                                  kFlowTimeoutMs);
        QCOMPARE(about->rememberedMode(), 0);
    }

    void windowStaysResponsiveWhilePolling() {
        auto about = open();
        about->setPollIntervals(5000, 5000);
        about->show();
        about->checkGateway();
        about->modeChoice()->setCurrentIndex(1);
        // Other events are handled while both flows wait.
        bool fired = false;
        QTimer::singleShot(20, about.get(), [&fired] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
        about->pageList()->setCurrentRow(1);
        QCOMPARE(about->pages()->currentIndex(), 1);
        QCOMPARE(about->checkButton()->text(), QStringLiteral("正在检测"));
        QCOMPARE(about->modeStatus()->text(), QStringLiteral("正在打开"));
    }
};

QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
