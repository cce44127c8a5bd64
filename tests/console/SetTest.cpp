// The instrument configuration page against a real database file.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <string>

#include "ConsoleFixture.h"
#include "MessageScript.h"
#include "console/Main.h"
#include "console/Set.h"
#include "console/sysSwitchCheckbox.h"
#include "store/SQLConn.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kSwitchOptions = "{'GPS': 1, 'LoRa': 2, '蜂鸣器': 4}";

// The definitions these tests run on, in their display order.
struct Definition {
    const char* uri;
    const char* pack;
    const char* col;
    const char* info;
    const char* options;  // null: none
    const char* type;
    int show;
    int sort;
};
const Definition kDefinitions[] = {
    {"m0", "B", "media", "储存介质", "{0: 'LNG', 2: 'Ar', 1: 'N2'}", "配置", 1, 1},
    {"s0", "H", "dataup_interval", "数据上报间隔", nullptr, "配置", 1, 2},
    {"p4", "2f", "pressure_alarm", "压力报警限", "", "配置", 1, 3},
    {"d2", "f", "diffpressure_stand", "差压满量程", nullptr, "固定", 1, 4},
    {"01", "", "restart", "重启仪表", nullptr, "配置", 1, 5},
    {"k1", "s", "config_quendry", "隐藏", nullptr, "配置", 0, 6},
    {"a0", "B", "motion_switch", "其它类", nullptr, "信息", 1, 7},
    {"d3", "5f", "diffpressure_d3", "差压标定", nullptr, "固定", 1, 8},
    {"s8", "I", "sys_switch", "系统开关", kSwitchOptions, "配置", 1, 9},
};
constexpr int kShownRows = 7;

}  // namespace

class SetTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<Set> set_;

    std::string db() { return fx_->install().dbPath(); }

    void useTestDefinitions() {
        QVERIFY(selectRows(db(), "DELETE FROM sysinfo_coap"));
        for (const Definition& d : kDefinitions) {
            std::string error;
            QVERIFY2(insertRow(db(), "sysinfo_coap",
                               Record{{"uri", d.uri},
                                      {"pack_code", d.pack},
                                      {"col_name", d.col},
                                      {"col_type", "int"},
                                      {"info", d.info},
                                      {"content", ""},
                                      {"default_val", d.options ? Value(d.options) : Value()},
                                      {"param_type", d.type},
                                      {"is_show", d.show},
                                      {"sort", d.sort}},
                               &error),
                     error.c_str());
        }
        std::string error;
        QVERIFY2(insertRow(db(), "sysinfo_coap",
                           Record{{"uri", "w9"},
                                  {"pack_code", "B"},
                                  {"col_name", Value()},
                                  {"info", "无列"},
                                  {"param_type", "配置"},
                                  {"is_show", 1},
                                  {"sort", 0}},
                           &error),
                 error.c_str());
    }
    Set& build(int width = 1920) {
        page_ = std::make_unique<QWidget>();
        set_ = std::make_unique<Set>(page_.get(), width,
                                     QString::fromStdString(fx_->install().base()));
        set_->initUI();
        return *set_;
    }
    int rowOf(const char* col) {
        QTableWidget* t = set_->table();
        for (int r = 0; r < t->rowCount(); ++r) {
            QWidget* w = t->cellWidget(r, 2);
            if (w && w->objectName() == QString::fromLatin1(col)) return r;
        }
        return -1;
    }
    template <typename T>
    T* editorOf(const char* col) {
        const int r = rowOf(col);
        return r < 0 ? nullptr : qobject_cast<T*>(set_->table()->cellWidget(r, 2));
    }
    QString currentOf(const char* col) {
        const int r = rowOf(col);
        if (r < 0) return QStringLiteral("<no row>");
        QTableWidgetItem* item = set_->table()->item(r, 1);
        return item ? item->text() : QStringLiteral("<widget>");
    }
    QPushButton* buttonOf(const char* col, int column) { return buttonAt(rowOf(col), column); }
    QPushButton* buttonAt(int row, int column) {
        QWidget* cell = set_->table()->cellWidget(row, column);
        return cell ? cell->findChild<QPushButton*>() : nullptr;
    }
    void queuePending(const std::string& productId, const char* col, const char* uri,
                      const char* val) {
        std::string error;
        QVERIFY2(insertRow(db(), "device_config_log",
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
    Records log() {
        return selectRows(db(),
                          "SELECT product_id, uri, col_name, val, status, end_time FROM "
                          "device_config_log ORDER BY id")
            .value_or(Records{});
    }

private slots:
    void init() { fx_ = std::make_unique<ConsoleFixture>(); }
    void cleanup() {
        set_.reset();
        page_.reset();
        fx_.reset();
    }

    // --- the page --------------------------------------------------------------

    void listShowsNamesOrProductIds() {
        fx_->addDevice(ConsoleFixture::device(1));
        fx_->addDevice(ConsoleFixture::device(2, {{"device_name", Value()}}));
        fx_->addDevice(ConsoleFixture::device(3, {{"device_name", ""}}));
        build();
        QListWidget* list = set_->deviceNameList();
        QCOMPARE(list->objectName(), QStringLiteral("deviceNameList"));
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("罐1"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("202"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("203"));
        QCOMPARE(list->item(1)->sizeHint().height(), 35);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(set_->shownProductId(), std::string("201"));
        QCOMPARE(list->width(), 200);
        QVERIFY(page_->layout());
        QCOMPARE(page_->layout()->indexOf(set_->table()), 1);
    }

    void clickingAnEntryShowsItsTable() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1, {{"media", 0}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"media", 2}}));
        build();
        page_->resize(1200, 800);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QListWidget* list = set_->deviceNameList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(set_->shownProductId(), std::string("202"));
        QCOMPARE(currentOf("media"), QStringLiteral("Ar"));
        // Showing the page again starts from the first instrument.
        set_->initUI();
        QCOMPARE(set_->shownProductId(), std::string("201"));
        QCOMPARE(currentOf("media"), QStringLiteral("LNG"));
        QCOMPARE(list->count(), 2);
    }

    void noInstrumentsLeavesThePageEmpty() {
        build();
        QCOMPARE(set_->deviceNameList()->count(), 0);
        QCOMPARE(set_->table()->rowCount(), 0);
        QVERIFY(!page_->layout());
    }

    void tableRowsFollowTheShownDefinitions() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        build();
        QTableWidget* t = set_->table();
        QCOMPARE(t->objectName(), QStringLiteral("body_table_block"));
        QCOMPARE(t->columnCount(), 5);
        QStringList headers;
        for (int c = 0; c < 5; ++c) headers << t->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"配置项", "当前值", "待生效", " ", " "}));
        QCOMPARE(t->rowCount(), kShownRows);
        QStringList labels;
        for (int r = 0; r < t->rowCount(); ++r)
            labels << qobject_cast<QLabel*>(t->cellWidget(r, 0))->text();
        QCOMPARE(labels, (QStringList{"储存介质", "数据上报间隔", "压力报警限", "差压满量程",
                                      "重启仪表", "差压标定", "系统开关"}));
        for (int r = 0; r < t->rowCount(); ++r) {
            QCOMPARE(buttonAt(r, 3)->text(), QStringLiteral("确定"));
            QCOMPARE(buttonAt(r, 4)->text(), QStringLiteral("取消"));
            QCOMPARE(buttonAt(r, 3)->size(), QSize(125, 40));
        }
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
        QVERIFY(!t->verticalHeader()->isVisible());

        auto* combo = editorOf<QComboBox>("media");
        QVERIFY(combo);
        QStringList items, data;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
            data << combo->itemData(i).toString();
        }
        QCOMPARE(items, (QStringList{"请选择", "LNG", "N2", "Ar"}));
        QCOMPARE(data, (QStringList{"", "0", "1", "2"}));
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(editorOf<QLineEdit>("dataup_interval"));
        QVERIFY(editorOf<QLineEdit>("pressure_alarm"));  // an empty options text is none
        QVERIFY(!editorOf<QLineEdit>("restart")->isEnabled());
        QCOMPARE(currentOf("restart"), QString());
        auto* switches = editorOf<sysSwitchCheckbox>("sys_switch");
        QVERIFY(switches);
        QCOMPARE(switches, set_->editableSwitches());
        for (QCheckBox* b : switches->boxes()) QVERIFY(b->isEnabled() && !b->isChecked());
        auto* shown = qobject_cast<sysSwitchCheckbox*>(t->cellWidget(rowOf("sys_switch"), 1));
        QVERIFY(shown);
        for (QCheckBox* b : shown->boxes()) QVERIFY(!b->isEnabled());
    }

    void currentValues_data() {
        QTest::addColumn<QString>("col");
        QTest::addColumn<QString>("stored");  // "<null>" for no value
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("option label") << "media"
                                      << "1" << 1920 << "N2";
        QTest::newRow("no matching option") << "media"
                                            << "7" << 1920 << "-";
        QTest::newRow("option of nothing") << "media"
                                           << "<null>" << 1920 << "-";
        QTest::newRow("interval in minutes") << "dataup_interval"
                                             << "300" << 1920 << "5";
        QTest::newRow("interval fraction dropped") << "dataup_interval"
                                                   << "330" << 1920 << "5";
        QTest::newRow("interval missing") << "dataup_interval"
                                          << "<null>" << 1920 << "";
        QTest::newRow("interval beyond any minutes") << "dataup_interval"
                                                     << "1e300" << 1920 << "-";
        QTest::newRow("points broken on a narrow screen")
            << "diffpressure_d3"
            << "0.1,1.5,3.0,4.5,6.0" << 1280 << "0.1,\r\n1.5,\r\n3.0,\r\n4.5,\r\n6.0";
        QTest::newRow("points on one line from 1600 px")
            << "diffpressure_d3"
            << "0.1,1.5,3.0,4.5,6.0" << 1600 << "0.1,1.5,3.0,4.5,6.0";
        QTest::newRow("points missing") << "diffpressure_d3"
                                        << "<null>" << 1280 << "-";
        QTest::newRow("plain value") << "pressure_alarm"
                                     << "0.2,1.6" << 1920 << "0.2,1.6";
        QTest::newRow("plain value missing") << "pressure_alarm"
                                             << "<null>" << 1920 << "-";
        QTest::newRow("real value") << "diffpressure_stand"
                                    << "2.5" << 1920 << "2.5";
    }
    void currentValues() {
        QFETCH(QString, col);
        QFETCH(QString, stored);
        QFETCH(int, width);
        QFETCH(QString, shown);
        useTestDefinitions();
        Value v;
        if (stored != QStringLiteral("<null>")) {
            bool isInt = false;
            const long long i = stored.toLongLong(&isInt);
            bool isReal = false;
            const double d = stored.toDouble(&isReal);
            const bool storedReal = isReal && (col == QStringLiteral("diffpressure_stand") ||
                                               stored.contains(QLatin1Char('e')));
            v = isInt ? Value(i) : storedReal ? Value(d) : Value(stored.toStdString());
        }
        fx_->addDevice(ConsoleFixture::device(1, {{col.toStdString(), v}}));
        build(width);
        QCOMPARE(currentOf(col.toLatin1().constData()), shown);
    }

    void currentSwitchesShowTheStoredBits() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1, {{"sys_switch", 6}}));
        build();
        auto* shown =
            qobject_cast<sysSwitchCheckbox*>(set_->table()->cellWidget(rowOf("sys_switch"), 1));
        QCOMPARE(shown->getTotalVal(), 6LL);
        QCOMPARE(set_->editableSwitches()->getTotalVal(), 0LL);  // nothing pending
    }

    void editorsStartFromThePendingValues() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        queuePending("201", "media", "m0", "1");
        queuePending("201", "media", "m0", "2");  // read later: wins
        queuePending("201", "dataup_interval", "s0", "630");
        queuePending("201", "restart", "01", "01");
        queuePending("201", "sys_switch", "s8", "6");
        queuePending("201", "pressure_alarm", "p4", "0.1,1.0");
        queuePending("202", "pressure_alarm", "p4", "9,9");  // another instrument
        build();
        QCOMPARE(editorOf<QComboBox>("media")->currentText(), QStringLiteral("Ar"));
        QCOMPARE(editorOf<QLineEdit>("dataup_interval")->text(), QStringLiteral("10"));
        QCOMPARE(editorOf<QLineEdit>("restart")->text(), QStringLiteral("01"));
        QCOMPARE(set_->editableSwitches()->getTotalVal(), 6LL);
        QCOMPARE(editorOf<QLineEdit>("pressure_alarm")->text(), QStringLiteral("0.1,1.0"));
        QCOMPARE(editorOf<QLineEdit>("diffpressure_stand")->text(), QString());
    }

    void calibrationEditorsNeedACurrentValue_data() {
        QTest::addColumn<QString>("col");
        QTest::addColumn<bool>("hasCurrent");
        QTest::newRow("stand without value") << "diffpressure_stand" << false;
        QTest::newRow("stand with value") << "diffpressure_stand" << true;
        QTest::newRow("points without value") << "diffpressure_d3" << false;
        QTest::newRow("points with value") << "diffpressure_d3" << true;
    }
    void calibrationEditorsNeedACurrentValue() {
        QFETCH(QString, col);
        QFETCH(bool, hasCurrent);
        useTestDefinitions();
        const Value v = !hasCurrent                                   ? Value()
                        : col == QStringLiteral("diffpressure_stand") ? Value(2.5)
                                                                      : Value("0,1,2,3,4");
        fx_->addDevice(ConsoleFixture::device(1, {{col.toStdString(), v}}));
        build();
        QCOMPARE(editorOf<QLineEdit>(col.toLatin1().constData())->isEnabled(), hasCurrent);
    }

    void rowHeights_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("secondToLast");
        QTest::newRow("narrow screen") << 1280 << 90;
        QTest::newRow("wide screen") << 1600 << 50;
    }
    void rowHeights() {
        QFETCH(int, width);
        QFETCH(int, secondToLast);
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        build(width);
        QTableWidget* t = set_->table();
        QCOMPARE(t->rowHeight(0), 50);
        QCOMPARE(t->rowHeight(kShownRows - 2), secondToLast);
        QCOMPARE(t->rowHeight(kShownRows - 1), 180);
    }

    void okQueuesTheEditorsValue_data() {
        QTest::addColumn<QString>("col");
        QTest::addColumn<QString>("action");  // type:<text> | pick:<index> | tick:<box,...> | none
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("queued");  // "" for nothing
        QTest::addColumn<bool>("logged");
        const QString ask = QStringLiteral("确定要下发此配置吗?");
        const QString done = QStringLiteral("下发配置成功");
        const QString invalid = QStringLiteral("下发配置值无效请确认");
        QTest::newRow("combo left on 请选择")
            << "media"
            << "none" << QStringList{} << QStringList{invalid} << "" << false;
        QTest::newRow("combo choice")
            << "media"
            << "pick:2" << QStringList{} << QStringList{ask, done} << "1" << false;
        QTest::newRow("question declined")
            << "media"
            << "pick:2" << QStringList{"取消"} << QStringList{ask} << "" << false;
        QTest::newRow("question closed")
            << "media"
            << "pick:2" << QStringList{""} << QStringList{ask} << "" << false;
        QTest::newRow("every switch off")
            << "sys_switch"
            << "none" << QStringList{} << QStringList{ask, done} << "0" << false;
        QTest::newRow("switches 1 and 4")
            << "sys_switch"
            << "tick:GPS,蜂鸣器" << QStringList{} << QStringList{ask, done} << "5" << false;
        QTest::newRow("minutes queued as seconds")
            << "dataup_interval"
            << "type:5" << QStringList{} << QStringList{ask, done} << "300" << false;
        QTest::newRow("fractional minutes")
            << "dataup_interval"
            << "type:2.5" << QStringList{} << QStringList{invalid} << "" << true;
        QTest::newRow("no minutes")
            << "dataup_interval"
            << "type:" << QStringList{} << QStringList{invalid} << "" << false;
        QTest::newRow("interval beyond its field")
            << "dataup_interval"
            << "type:1093" << QStringList{} << QStringList{invalid} << "" << true;
        // 4611686018427387909 * 60 wraps round to 300 in 64 bits.
        QTest::newRow("minutes beyond any interval")
            << "dataup_interval"
            << "type:4611686018427387909" << QStringList{} << QStringList{invalid} << "" << true;
        QTest::newRow("restart") << "restart"
                                 << "none" << QStringList{} << QStringList{ask, done} << "01"
                                 << false;
        QTest::newRow("limit pair with one number")
            << "pressure_alarm"
            << "type:1" << QStringList{} << QStringList{invalid} << "" << true;
        QTest::newRow("limit pair")
            << "pressure_alarm"
            << "type:0.5,1.6" << QStringList{} << QStringList{ask, done} << "0.5,1.6" << false;
        QTest::newRow("limit pair with text")
            << "pressure_alarm"
            << "type:low,high" << QStringList{} << QStringList{invalid} << "" << true;
        QTest::newRow("single float")
            << "diffpressure_stand"
            << "type:2.5" << QStringList{} << QStringList{ask, done} << "2.5" << false;
    }
    void okQueuesTheEditorsValue() {
        QFETCH(QString, col);
        QFETCH(QString, action);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, boxes);
        QFETCH(QString, queued);
        QFETCH(bool, logged);
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1, {{"diffpressure_stand", 1.0}}));
        build();
        const QByteArray colName = col.toLatin1();
        QWidget* editor = set_->table()->cellWidget(rowOf(colName.constData()), 2);
        QVERIFY(editor);
        if (action.startsWith(QStringLiteral("type:"))) {
            qobject_cast<QLineEdit*>(editor)->setText(action.mid(5));
        } else if (action.startsWith(QStringLiteral("pick:"))) {
            qobject_cast<QComboBox*>(editor)->setCurrentIndex(action.mid(5).toInt());
        } else if (action.startsWith(QStringLiteral("tick:"))) {
            const QStringList names = action.mid(5).split(QLatin1Char(','));
            for (QCheckBox* b : qobject_cast<sysSwitchCheckbox*>(editor)->boxes())
                b->setChecked(names.contains(b->text()));
        }
        MessageScript script;
        for (const QString& a : answers) script.answerNext(a);
        const size_t before = fx_->errorLines();
        buttonOf(colName.constData(), 3)->click();

        QCOMPARE(script.texts(), boxes);
        for (const ShownBox& b : script.shown()) {
            QCOMPARE(b.title, QStringLiteral("下发配置"));
            QCOMPARE(b.icon, QMessageBox::NoIcon);
            if (b.text.endsWith(QLatin1Char('?'))) {
                QCOMPARE(b.buttons, (QStringList{"确定", "取消"}));
                QCOMPARE(b.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::YesRole,
                                                                  QMessageBox::NoRole}));
            } else {
                QCOMPARE(b.buttons, QStringList{"确定"});
            }
        }
        QCOMPARE(fx_->errorLines() > before, logged);
        const Records rows = log();
        if (queued.isEmpty()) {
            QVERIFY(rows.empty());
            return;
        }
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].get("product_id").toText(), std::string("201"));
        QCOMPARE(rows[0].get("col_name").toText(), colName.toStdString());
        std::string uri;
        for (const Definition& d : kDefinitions)
            if (colName == d.col) uri = d.uri;
        QCOMPARE(rows[0].get("uri").toText(), uri);
        QCOMPARE(rows[0].get("val").toText(), queued.toStdString());
        QCOMPARE(rows[0].get("status").toText(), std::string("1"));
    }

    void okReplacesThePendingValue() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        queuePending("201", "dataup_interval", "s0", "600");
        build();
        editorOf<QLineEdit>("dataup_interval")->setText(QStringLiteral("15"));
        MessageScript script;
        buttonOf("dataup_interval", 3)->click();
        const Records rows = log();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].get("status").toText(), std::string("7"));
        QCOMPARE(rows[1].get("val").toText(), std::string("900"));
        // The table is not rebuilt: the current value stays as it was.
        QCOMPARE(currentOf("dataup_interval"), QStringLiteral("5"));
        QCOMPARE(editorOf<QLineEdit>("dataup_interval")->text(), QStringLiteral("15"));
    }

    void cancelWithdrawsThePendingValues_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("boxes");
        const QString ask = QStringLiteral("确定要取消此配置吗?");
        QTest::newRow("nothing pending") << false << "确定" << QStringList{ask, "取消配置成功"};
        QTest::newRow("two pending") << true << "确定" << QStringList{ask, "取消配置成功"};
        QTest::newRow("declined") << true << "取消" << QStringList{ask};
    }
    void cancelWithdrawsThePendingValues() {
        QFETCH(bool, pending);
        QFETCH(QString, answer);
        QFETCH(QStringList, boxes);
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        if (pending) {
            queuePending("201", "media", "m0", "1");
            queuePending("201", "media", "m0", "2");
        }
        queuePending("201", "dataup_interval", "s0", "600");
        build();
        MessageScript script;
        script.answerNext(answer);
        buttonOf("media", 4)->click();
        QCOMPARE(script.texts(), boxes);
        QCOMPARE(script.shown().front().title, QStringLiteral("下发配置"));
        if (boxes.size() > 1) QCOMPARE(script.shown().back().title, QStringLiteral("配置"));
        const bool cancelled = answer == QStringLiteral("确定");
        for (const Record& r : log()) {
            const bool media = r.get("col_name").toText() == "media";
            QCOMPARE(r.get("status").toText(), std::string(media && cancelled ? "7" : "1"));
            QCOMPARE(r.get("end_time").isNull(), !(media && cancelled));
        }
    }

    void storeFailuresShowTheFailureMessages_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("queuing") << "BEFORE INSERT" << 3 << "下发配置失败";
        QTest::newRow("cancelling") << "BEFORE UPDATE" << 4 << "取消配置失败";
    }
    void storeFailuresShowTheFailureMessages() {
        QFETCH(QString, trigger);
        QFETCH(int, button);
        QFETCH(QString, message);
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1));
        queuePending("201", "media", "m0", "1");
        build();
        editorOf<QComboBox>("media")->setCurrentIndex(1);
        QVERIFY(selectRows(db(),
                           "CREATE TRIGGER refuse " + trigger.toStdString() +
                               " ON device_config_log BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        MessageScript script;
        buttonOf("media", button)->click();
        QCOMPARE(script.texts().last(), message);
        // No new entry; the earlier one is only ever cancelled, never lost.
        const Records rows = log();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].get("val").toText(), std::string("1"));
    }

    void aDefinitionWithoutItsColumnEndsTheTable() {
        useTestDefinitions();
        std::string error;
        QVERIFY2(insertRow(db(), "sysinfo_coap",
                           Record{{"uri", "zz"},
                                  {"pack_code", "B"},
                                  {"col_name", "no_such_column"},
                                  {"info", "坏定义"},
                                  {"param_type", "配置"},
                                  {"is_show", 1},
                                  {"sort", 3}},
                           &error),
                 error.c_str());
        fx_->addDevice(ConsoleFixture::device(1));
        const size_t before = fx_->errorLines();
        build();
        QTableWidget* t = set_->table();
        QCOMPARE(t->rowCount(), kShownRows + 1);
        QVERIFY(t->cellWidget(1, 2));  // dataup_interval, before the bad row
        for (int r = 3; r < t->rowCount(); ++r)
            QVERIFY(!t->cellWidget(r, 0) && !t->cellWidget(r, 2));
        QVERIFY(fx_->errorLines() > before);
        // The rows built still queue for the instrument shown.
        editorOf<QComboBox>("media")->setCurrentIndex(1);
        MessageScript script;
        buttonOf("media", 3)->click();
        QCOMPARE(script.texts().last(), QStringLiteral("下发配置成功"));
    }

    // In the main window: built at start, rebuilt by its navigation button.
    void mainWindowRebuildsThePageWhenShown() {
        useTestDefinitions();
        fx_->addDevice(ConsoleFixture::device(1, {{"media", 0}}));
        fx_->addDevice(ConsoleFixture::device(2, {{"media", 1}}));
        std::unique_ptr<Main> main = fx_->makeMain();
        QVERIFY(main);
        QWidget* page = main->page_widget(Main::SetPage);
        auto* list = page->findChild<QListWidget*>(QStringLiteral("deviceNameList"));
        auto* table = page->findChild<QTableWidget*>(QStringLiteral("body_table_block"));
        QVERIFY(list && table);
        QCOMPARE(list->count(), 2);
        QCOMPARE(table->rowCount(), kShownRows);
        emit list->itemClicked(list->item(1));
        QCOMPARE(table->property("product_id").toString(), QStringLiteral("202"));
        fx_->addDevice(ConsoleFixture::device(3));
        main->display(main->navigation_button(Main::SetPage), Main::SetPage);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(table->property("product_id").toString(), QStringLiteral("201"));
        QCOMPARE(main->stack()->currentIndex(), int(Main::SetPage));
    }

    // With the shipped definitions: what the line cannot take, and a limit pair
    // whose low is not below its high, is refused with a box that says what the
    // row takes; nothing is queued.
    void shippedDefinitionsRefuseWhatTheLineCannotTake_data() {
        QTest::addColumn<QString>("col");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");  // "" when queued
        QTest::addColumn<QString>("queued");
        const QString text252 = QStringLiteral("最多 252 个字节 (一个汉字占 3 个字节)");
        const QString minutes = QStringLiteral("请输入 0~1092 的整数分钟");
        const QString inverted = QStringLiteral("低限必须小于高限");
        QString chinese;
        for (int i = 0; i < 85; ++i) chinese += QStringLiteral("中");
        QTest::newRow("i1 of 32,767 characters")
            << "myips" << QString(32767, QLatin1Char('1')) << text252 << "";
        QTest::newRow("i1 of 252 bytes")
            << "myips" << QString(252, QLatin1Char('1')) << "" << QString(252, QLatin1Char('1'));
        QTest::newRow("i0 of 85 Chinese characters") << "userips" << chinese << text252 << "";
        QTest::newRow("i0 of 253 bytes")
            << "userips" << QString(253, QLatin1Char('2')) << text252 << "";
        QTest::newRow("full-width minutes")
            << "dataup_interval" << QStringLiteral("６０") << minutes << "";
        QTest::newRow("minutes as exponent") << "dataup_interval"
                                             << "1e3" << minutes << "";
        QTest::newRow("minutes beyond the field") << "dataup_interval"
                                                  << "1093" << minutes << "";
        QTest::newRow("negative minutes") << "dataup_interval"
                                          << "-1" << minutes << "";
        QTest::newRow("an hour") << "dataup_interval"
                                 << "60"
                                 << ""
                                 << "3600";
        QTest::newRow("level limits inverted") << "liquid_alarm"
                                               << "90,10" << inverted << "";
        QTest::newRow("level limits equal") << "liquid_alarm"
                                            << "10,10" << inverted << "";
        QTest::newRow("level limit beyond a byte")
            << "liquid_alarm"
            << "10,300" << QStringLiteral("请输入低限,高限: 2 个 0~255 的整数, 以英文逗号分隔")
            << "";
        QTest::newRow("level limits") << "liquid_alarm"
                                      << "10,90"
                                      << ""
                                      << "10,90";
        QTest::newRow("pressure limits inverted") << "pressure_alarm"
                                                  << "1.6,0.2" << inverted << "";
        QTest::newRow("pressure limit pair of one")
            << "pressure_alarm"
            << "1.6" << QStringLiteral("请输入低限,高限: 2 个数值, 以英文逗号分隔") << "";
        QTest::newRow("outer pressure limits inverted") << "out_pressure_alarm"
                                                        << "2,1" << inverted << "";
        QTest::newRow("temperature limits inverted") << "temperature_alarm"
                                                     << "60,-40" << inverted << "";
        QTest::newRow("temperature limits") << "temperature_alarm"
                                            << "-196,60"
                                            << ""
                                            << "-196,60";
        QTest::newRow("density beyond a single") << "user_density"
                                                 << "1e39" << QStringLiteral("请输入数值") << "";
        QTest::newRow("volume beyond 32 bits")
            << "nominal_volume"
            << "4294967296" << QStringLiteral("请输入 0~4294967295 的整数") << "";
        QTest::newRow("calibration of two points")
            << "pressure_stand"
            << "1,2" << QStringLiteral("请输入 3 个 0~65535 的整数, 以英文逗号分隔") << "";
    }
    void shippedDefinitionsRefuseWhatTheLineCannotTake() {
        QFETCH(QString, col);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(QString, queued);
        fx_->addDevice(ConsoleFixture::device(1));
        build();
        const QByteArray colName = col.toLatin1();
        auto* line = editorOf<QLineEdit>(colName.constData());
        QVERIFY(line);
        line->setText(text);
        MessageScript script;
        const size_t before = fx_->errorLines();
        buttonOf(colName.constData(), 3)->click();
        const Records rows = log();
        if (!queued.isEmpty()) {
            QCOMPARE(script.texts(), (QStringList{"确定要下发此配置吗?", "下发配置成功"}));
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(rows[0].get("val").toText(), queued.toStdString());
            return;
        }
        QCOMPARE(script.texts(), QStringList{QStringLiteral("下发配置值无效请确认")});
        QCOMPARE(script.shown().front().detail, detail);
        QCOMPARE(script.shown().front().title, QStringLiteral("下发配置"));
        QVERIFY(rows.empty());
        QVERIFY(fx_->errorLines() > before);
    }

    void shippedDefinitionsBuildAFullTable() {
        fx_->addDevice(ConsoleFixture::device(
            1, {{"diffpressure_stand", 6.0}, {"diffpressure_d3", "0,1,2,3,4"}}));
        const auto catalogue = SQLConn::param_catalogue();
        QVERIFY(catalogue && !catalogue->empty());
        const size_t before = fx_->errorLines();
        build(1366);
        QCOMPARE(fx_->errorLines(), before);
        QTableWidget* t = set_->table();
        QCOMPARE(t->rowCount(), int(catalogue->size()));
        for (int r = 0; r < t->rowCount(); ++r) {
            QVERIFY(t->cellWidget(r, 2));
            QVERIFY(t->cellWidget(r, 3));
        }
        QVERIFY(rowOf("restart") >= 0);
        QVERIFY(set_->editableSwitches());
    }
};

QTEST_MAIN(SetTest)
#include "SetTest.moc"
