// Every message box the console shows, rendered with the shipped style sheet:
// the button texts must stand out from the buttons' own background, whatever
// style the box's parent (a pager, a page, a dialog) sets for its own buttons.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "ConsoleFixture.h"
#include "HistoryFixture.h"
#include "console/AlarmHistory.h"
#include "console/AlarmSet.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Page_Obj.h"
#include "console/Set.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// What a button's centre shows: its most frequent colour (the background) and
// how many pixels differ from it clearly (the strokes of the text).
struct ButtonLook {
    QString text;
    QColor background;
    QColor farthest;
    int strokes = 0;
};

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

ButtonLook lookOf(QAbstractButton* button) {
    ButtonLook look;
    look.text = button->text();
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The centre only: rounded corners show the box behind the button.
    const QRect centre = image.rect().adjusted(image.width() / 4, image.height() / 5,
                                               -image.width() / 4, -image.height() / 5);
    std::map<QRgb, int> counts;
    for (int y = centre.top(); y <= centre.bottom(); ++y)
        for (int x = centre.left(); x <= centre.right(); ++x) ++counts[image.pixel(x, y)];
    if (counts.empty()) return look;
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
    QRgb farthest = background;
    for (const auto& [colour, n] : counts) {
        if (distance(colour, background) > distance(farthest, background)) farthest = colour;
        if (distance(colour, background) >= 80) look.strokes += n;
    }
    look.background = QColor(background);
    look.farthest = QColor(farthest);
    return look;
}

struct SeenBox {
    QString text;
    std::vector<ButtonLook> buttons;
};

// Answers every box with "确定" after rendering it as the operator sees it.
class LookCapture {
public:
    LookCapture() {
        ModalRunner::setHook([this](QDialog& dialog) {
            SeenBox seen;
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box) return int(QDialog::Rejected);
            seen.text = box->text();
            box->show();
            QApplication::processEvents();
            for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(lookOf(b));
            box->hide();
            boxes.push_back(seen);
            return int(QDialog::Accepted);
        });
    }
    ~LookCapture() { ModalRunner::setHook({}); }
    std::vector<SeenBox> boxes;
};

void press(QWidget* within, const QString& text) {
    for (QPushButton* b : within->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    QFAIL(qPrintable("no button " + text));
}

}  // namespace

class MessageBoxLookTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx_ = std::make_unique<ConsoleFixture>(QSize(1920, 1080));
        home_ = std::make_unique<TempHome>();
        fx_->addDevice(ConsoleFixture::device(7, {{"device_name", "三号液氮罐"}}));
        main_ = fx_->makeMain();
        QVERIFY(main_);
        QVERIFY(main_->styled());
        main_->show();
    }
    void cleanup() {
        main_.reset();
        home_.reset();
        fx_.reset();
    }

    void buttonTextsStandOut_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("text");
        QTest::newRow("alarm history pager") << "alarm history pager"
                                             << "已经是第一页了";
        QTest::newRow("alarm settings pager") << "alarm settings pager"
                                              << "已经是第一页了";
        QTest::newRow("device history pager") << "device history pager"
                                              << "已经是第一页了";
        QTest::newRow("alarm settings message") << "alarm settings message"
                                                << "数据无效,必须高低都填写,且低报警值小于高报警值";
        QTest::newRow("configuration message") << "configuration message"
                                               << "下发配置值无效请确认";
        QTest::newRow("export success") << "export success"
                                        << "已保存到桌面, 名称为:";
    }
    void buttonTextsStandOut() {
        QFETCH(QString, site);
        QFETCH(QString, text);
        LookCapture capture;
        std::unique_ptr<History> history;
        if (site == "alarm history pager") {
            press(main_->alarm_history_ui()->page_object, QStringLiteral("<上一页"));
        } else if (site == "alarm settings pager") {
            press(main_->alarm_set_ui()->pager(), QStringLiteral("<上一页"));
        } else if (site == "device history pager") {
            history = std::make_unique<History>(main_.get(), QStringLiteral("207"));
            QVERIFY(history->built());
            history->show();
            press(history->page_object, QStringLiteral("<上一页"));
        } else if (site == "alarm settings message") {
            main_->alarm_set_ui()->alarm_set_submit();
        } else if (site == "configuration message") {
            main_->navigation_button(Main::SetPage)->click();
            auto* table = main_->page_widget(Main::SetPage)
                              ->findChild<QTableWidget*>(QStringLiteral("body_table_block"));
            QVERIFY(table && table->rowCount() > 0);
            // The first row whose editor is a combo box left on "请选择".
            int row = -1;
            for (int r = 0; r < table->rowCount() && row < 0; ++r)
                if (table->cellWidget(r, 2) && table->cellWidget(r, 2)->inherits("QComboBox"))
                    row = r;
            QVERIFY(row >= 0);
            auto* ok = table->cellWidget(row, 3)->findChild<QPushButton*>();
            QVERIFY(ok);
            ok->click();
        } else {
            main_->alarm_history_ui()->export_data_btn();
        }
        QCOMPARE(int(capture.boxes.size()), 1);
        const SeenBox& box = capture.boxes.front();
        QVERIFY2(box.text.startsWith(text), qPrintable(box.text));
        QVERIFY(!box.buttons.empty());
        for (const ButtonLook& b : box.buttons) {
            QVERIFY2(b.strokes >= 15 && b.farthest.isValid(),
                     qPrintable(QStringLiteral(
                                    "\"%1\": text %2 cannot be told from background %3 (%4 pixels)")
                                    .arg(b.text, b.farthest.name(), b.background.name())
                                    .arg(b.strokes)));
        }
    }

private:
    std::unique_ptr<ConsoleFixture> fx_;
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Main> main_;
};

QTEST_MAIN(MessageBoxLookTest)
#include "MessageBoxLookTest.moc"
