// The instrument configuration page as the operator handles it: the list's
// selection (keys as well as clicks) decides the table, the wheel scrolls the
// table instead of changing a combo box under the pointer, and the table's
// header looks like the alarm history's. Also the alarm settings editors on a
// narrow desktop.

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

#include "ConsoleFixture.h"
#include "MessageScript.h"
#include "console/AlarmHistory.h"
#include "console/AlarmSet.h"
#include "console/AlarmSetItem.h"
#include "console/Main.h"
#include "console/Set.h"
#include "support/SqliteRows.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Sends one notch of the mouse wheel to `w` at its centre; true when `w` took
// it (an event it ignores goes on to its parents, here the table, which scrolls).
bool wheel(QWidget* w, int notches) {
    const QPointF at = QPointF(w->rect().center());
    QWheelEvent event(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

QRgb mostFrequent(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

}  // namespace

class SetLookTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fx_ = std::make_unique<ConsoleFixture>(); }
    void cleanup() {
        set_.reset();
        page_.reset();
        main_.reset();
        fx_.reset();
    }

    // Arrow keys move the selection; the table and "确定" follow it.
    void arrowKeysChooseTheInstrument() {
        for (uint32_t n : {1u, 2u, 3u}) fx_->addDevice(ConsoleFixture::device(n, {{"media", 0}}));
        build();
        QListWidget* list = set_->deviceNameList();
        QCOMPARE(list->count(), 3);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        const std::string second = list->item(1)->data(Qt::UserRole).toString().toStdString();
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(set_->shownProductId(), second);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(set_->shownProductId(), second);

        QComboBox* media = comboOf("media");
        QVERIFY(media);
        media->setCurrentIndex(3);
        MessageScript boxes;
        const int row = rowOf("media");
        set_->table()->cellWidget(row, 3)->findChild<QPushButton*>()->click();
        QCOMPARE(boxes.texts().last(), QStringLiteral("下发配置成功"));
        const Records pending =
            selectRows(fx_->install().dbPath(),
                       "SELECT product_id, val FROM device_config_log WHERE status = '1'")
                .value_or(Records{});
        QCOMPARE(pending.size(), size_t(1));
        QCOMPARE(pending[0].get("product_id").toText(), second);
    }

    // The wheel over a combo box the operator has not picked scrolls the
    // table and leaves the value; a picked (focused) combo box takes it.
    void wheelOverAComboBoxScrollsTheTable() {
        fx_->addDevice(ConsoleFixture::device(1, {{"media", 0}}));
        build();
        QComboBox* combo = comboOf("mshow_unit");
        if (!combo) combo = comboOf("media");
        QVERIFY(combo);
        QTableWidget* table = set_->table();
        QVERIFY(table->verticalScrollBar()->maximum() > 0);
        const int index = combo->currentIndex();
        QVERIFY2(!wheel(combo, -1), "the combo box kept the wheel from the table");
        QCOMPARE(combo->currentIndex(), index);
        // The table's own wheel handling scrolls it.
        const int scrolled = table->verticalScrollBar()->value();
        wheel(table->viewport(), -1);
        QVERIFY(table->verticalScrollBar()->value() > scrolled);
        // Scrolling over it does not pick it either.
        QCOMPARE(combo->focusPolicy() & Qt::WheelFocus, Qt::StrongFocus);

        combo->setFocus();
        QVERIFY(combo->hasFocus());
        QVERIFY(wheel(combo, -1));
        QVERIFY(combo->currentIndex() != index);
    }

    // The header of the configuration table is drawn like the alarm history's.
    void headerLooksLikeTheAlarmHistory() {
        fx_->addDevice(ConsoleFixture::device(1));
        main_ = fx_->makeMain();
        QVERIFY(main_ && main_->styled());
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        auto headerOf = [this](int page) {
            main_->navigation_button(page)->click();
            QApplication::processEvents();
            QTableWidget* table =
                page == Main::SetPage ? main_->set_ui()->table() : main_->alarm_history_ui()->table;
            return table ? table->horizontalHeader() : nullptr;
        };
        QHeaderView* history = headerOf(Main::AlarmHistoryPage);
        QVERIFY(history);
        const QImage historyLook = history->grab().toImage();
        const int historyHeight = history->height();
        QHeaderView* set = headerOf(Main::SetPage);
        QVERIFY(set);
        const QImage setLook = set->grab().toImage();
        QCOMPARE(QColor(mostFrequent(setLook)).name(), QColor(mostFrequent(historyLook)).name());
        QCOMPARE(set->height(), historyHeight);
    }

    // At 1024 px every editor of an alarm settings item stays inside the item.
    void alarmSettingsEditorsStayInsideTheirItem_data() {
        QTest::addColumn<QSize>("desktop");
        QTest::newRow("1024 x 768") << QSize(1024, 768);
        QTest::newRow("1366 x 768") << QSize(1366, 768);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080);
    }
    void alarmSettingsEditorsStayInsideTheirItem() {
        QFETCH(QSize, desktop);
        fx_.reset();
        fx_ = std::make_unique<ConsoleFixture>(desktop);
        fx_->addDevice(ConsoleFixture::device(1, {{"liquid_alarm", "10,90"},
                                                  {"pressure_alarm", "0.2,1.6"},
                                                  {"temperature_alarm", "-196,60"}}));
        main_ = fx_->makeMain();
        QVERIFY(main_);
        main_->resize(desktop);
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
        main_->navigation_button(Main::AlarmSetPage)->click();
        QApplication::processEvents();
        QCOMPARE(int(main_->alarm_set_ui()->items().size()), 1);
        AlarmSetItem* item = main_->alarm_set_ui()->items().front();
        QWidget* page = main_->page_widget(Main::AlarmSetPage);
        // The item's edge as the operator sees it: where the page's layout ends
        // (the separating line below the item ends there too).
        const int edge = page->layout()->contentsRect().right();
        const QList<QLineEdit*> edits = item->findChildren<QLineEdit*>();
        QCOMPARE(edits.size(), 6);
        for (QLineEdit* edit : edits) {
            const QRect onPage(edit->mapTo(page, QPoint(0, 0)), edit->size());
            QVERIFY2(onPage.right() <= edge,
                     qPrintable(QStringLiteral("%1 ends at %2, the item at %3")
                                    .arg(edit->objectName())
                                    .arg(onPage.right())
                                    .arg(edge)));
            QVERIFY2(edit->width() >= 60,
                     qPrintable(edit->objectName() + " too narrow to type in"));
        }
    }

private:
    void build(int width = 1920) {
        page_ = std::make_unique<QWidget>();
        set_ = std::make_unique<Set>(page_.get(), width,
                                     QString::fromStdString(fx_->install().base()));
        set_->initUI();
        page_->resize(1200, 700);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QApplication::setActiveWindow(page_.get());
        QVERIFY(QTest::qWaitForWindowActive(page_.get()));
    }
    int rowOf(const char* col) {
        QTableWidget* t = set_->table();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->cellWidget(r, 2) && t->cellWidget(r, 2)->objectName() == QLatin1String(col))
                return r;
        return -1;
    }
    QComboBox* comboOf(const char* col) {
        const int r = rowOf(col);
        return r < 0 ? nullptr : qobject_cast<QComboBox*>(set_->table()->cellWidget(r, 2));
    }

    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<QWidget> page_;
    std::unique_ptr<Set> set_;
    std::unique_ptr<Main> main_;
};

QTEST_MAIN(SetLookTest)
#include "SetLookTest.moc"
