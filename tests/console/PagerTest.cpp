// The paging control row and the paging rules its owners apply.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "BoxCapture.h"
#include "console/Page_Obj.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::BoxCapture;

namespace {

QPushButton* buttonNamed(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QString resourcesDir() { return QString::fromStdString(ostrel::test::sourceDir() + "/resources"); }

}  // namespace

class PagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { install_ = std::make_unique<ostrel::test::TestInstall>(false); }
    void cleanup() { install_.reset(); }

    void controlRowShowsPagesAndTotal() {
        Page_Obj pager;
        pager.setPageController(12);
        QVERIFY(pager.curPage && pager.totalPage && pager.skipPage);
        QCOMPARE(pager.curPage->text(), QStringLiteral("1"));
        QCOMPARE(pager.totalPage->text(), QStringLiteral("共12页"));
        QCOMPARE(pager.showTotalPage(), 12);
        QStringList order;
        for (QPushButton* b : pager.findChildren<QPushButton*>()) order << b->text();
        QCOMPARE(order, (QStringList{"首页", "<上一页", "下一页>", "尾页", "确定"}));
        QCOMPARE(pager.skipPage->validator(), nullptr);
        pager.skipPage->setText(QStringLiteral("abc"));
        QCOMPARE(pager.skipPage->text(), QStringLiteral("abc"));
    }

    void exportButtonOnlyWhenAsked() {
        Page_Obj plain;
        plain.setPageController(3);
        QCOMPARE(buttonNamed(plain, QStringLiteral("导出数据")), nullptr);

        Page_Obj withExport;
        withExport.setPageController(3, 1);
        QPushButton* exportButton = buttonNamed(withExport, QStringLiteral("导出数据"));
        QVERIFY(exportButton);
        QCOMPARE(exportButton->width(), 100);
        QSignalSpy spy(&withExport, &Page_Obj::control_signal);
        exportButton->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"export", ""}));
    }

    void buttonsSendActionAndValue_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("payload");
        QTest::newRow("home") << "首页" << QStringList{"home", "4"};
        QTest::newRow("pre") << "<上一页" << QStringList{"pre", "4"};
        QTest::newRow("next") << "下一页>" << QStringList{"next", "4"};
        QTest::newRow("final") << "尾页" << QStringList{"final", "4"};
        QTest::newRow("confirm sends the editor") << "确定" << QStringList{"confirm", "7x"};
    }
    void buttonsSendActionAndValue() {
        QFETCH(QString, button);
        QFETCH(QStringList, payload);
        Page_Obj pager;
        pager.setPageController(9);
        pager.curPage->setText(QStringLiteral("4"));
        pager.skipPage->setText(QStringLiteral("7x"));
        QSignalSpy spy(&pager, &Page_Obj::control_signal);
        buttonNamed(pager, button)->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), payload);
    }

    void pagingRules_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pageAfter");
        QTest::addColumn<int>("reload");  // -1: no reload
        QTest::addColumn<QString>("notice");

        const QString first = QStringLiteral("已经是第一页了");
        const QString last = QStringLiteral("已经是最后一页了");
        const QString range = QStringLiteral("跳转页码超出范围");
        QTest::newRow("total 0, next") << 0 << "1"
                                       << "next"
                                       << "1"
                                       << "1" << -1 << last;
        QTest::newRow("total 0, pre") << 0 << "1"
                                      << "pre"
                                      << "1"
                                      << "1" << -1 << first;
        QTest::newRow("total 0, final reads page 0") << 0 << "1"
                                                     << "final"
                                                     << "1"
                                                     << "0" << 0 << "";
        QTest::newRow("total 0, jump to 1") << 0 << "1"
                                            << "confirm"
                                            << "1"
                                            << "1" << -1 << range;
        QTest::newRow("first page, pre") << 5 << "1"
                                         << "pre"
                                         << "1"
                                         << "1" << -1 << first;
        QTest::newRow("pre") << 5 << "3"
                             << "pre"
                             << "3"
                             << "2" << 2 << "";
        QTest::newRow("next") << 5 << "2"
                              << "next"
                              << "2"
                              << "3" << 3 << "";
        QTest::newRow("last page, next") << 5 << "5"
                                         << "next"
                                         << "5"
                                         << "5" << -1 << last;
        QTest::newRow("home on page 1 reloads") << 5 << "1"
                                                << "home"
                                                << "1"
                                                << "1" << 1 << "";
        QTest::newRow("home") << 5 << "4"
                              << "home"
                              << "4"
                              << "1" << 1 << "";
        QTest::newRow("final on the last page reloads") << 5 << "5"
                                                        << "final"
                                                        << "5"
                                                        << "5" << 5 << "";
        QTest::newRow("jump to T") << 5 << "2"
                                   << "confirm"
                                   << "5"
                                   << "5" << 5 << "";
        QTest::newRow("jump to 1") << 5 << "4"
                                   << "confirm"
                                   << "1"
                                   << "1" << 1 << "";
        QTest::newRow("jump to T + 1") << 5 << "2"
                                       << "confirm"
                                       << "6"
                                       << "2" << -1 << range;
        QTest::newRow("jump to 0") << 5 << "2"
                                   << "confirm"
                                   << "0"
                                   << "2" << -1 << range;
        QTest::newRow("jump to a negative page") << 5 << "2"
                                                 << "confirm"
                                                 << "-3"
                                                 << "2" << -1 << range;
        QTest::newRow("jump far beyond") << 5 << "2"
                                         << "confirm"
                                         << "99999999999"
                                         << "2" << -1 << range;
    }
    void pagingRules() {
        QFETCH(int, total);
        QFETCH(QString, current);
        QFETCH(QString, action);
        QFETCH(QString, value);
        QFETCH(QString, pageAfter);
        QFETCH(int, reload);
        QFETCH(QString, notice);

        BoxCapture boxes;
        Page_Obj pager;
        pager.setPageController(total);
        pager.curPage->setText(current);
        const auto page = pager.applyControl({action, value}, resourcesDir());

        QCOMPARE(pager.curPage->text(), pageAfter);
        QCOMPARE(page.has_value(), reload >= 0);
        if (page) QCOMPARE(*page, reload);
        if (notice.isEmpty()) {
            QVERIFY(boxes.boxes().empty());
        } else {
            QCOMPARE(boxes.boxes().size(), size_t(1));
            const auto& box = boxes.boxes().front();
            QVERIFY(box.messageBox);
            QCOMPARE(box.title, QStringLiteral("提示"));
            QCOMPARE(box.text, notice);
            QCOMPARE(box.buttons, QStringList{"确定"});
            QCOMPARE(box.roles.front(), QMessageBox::YesRole);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QVERIFY2(box.hasPixmap, "notice.png shown as the box's picture");
            QVERIFY(box.modal);
        }
    }

    // A value that is not a whole number stops the handler: logged, nothing shown or moved.
    void unreadableValuesChangeNothing_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty editor") << "confirm"
                                      << "";
        QTest::newRow("text in the editor") << "confirm"
                                            << "abc";
        QTest::newRow("decimal in the editor") << "confirm"
                                               << "2.5";
        QTest::newRow("unreadable current page, pre") << "pre"
                                                      << "x";
        QTest::newRow("unreadable current page, next") << "next"
                                                       << "";
    }
    void unreadableValuesChangeNothing() {
        QFETCH(QString, action);
        QFETCH(QString, value);
        BoxCapture boxes;
        Page_Obj pager;
        pager.setPageController(5);
        pager.curPage->setText(QStringLiteral("3"));
        pager.skipPage->setText(value);
        const size_t linesBefore = install_->errorLogLines();
        QVERIFY(!pager.applyControl({action, value}, resourcesDir()).has_value());
        QCOMPARE(pager.curPage->text(), QStringLiteral("3"));
        QCOMPARE(pager.skipPage->text(), value);
        QVERIFY(boxes.boxes().empty());
        QVERIFY(install_->errorLogLines() > linesBefore);
        QVERIFY(install_->errorLogText().find("is not a whole number") != std::string::npos);
    }

    void editorKeepsItsTextAfterAJump() {
        BoxCapture boxes;
        Page_Obj pager;
        pager.setPageController(8);
        pager.skipPage->setText(QStringLiteral("6"));
        buttonNamed(pager, QStringLiteral("确定"))->click();
        // The owner applies the rule to what the button sent.
        QCOMPARE(pager.applyControl({"confirm", pager.skipPage->text()}, resourcesDir()),
                 std::optional<int>(6));
        QCOMPARE(pager.curPage->text(), QStringLiteral("6"));
        QCOMPARE(pager.skipPage->text(), QStringLiteral("6"));
    }

    void exportAndUnknownActionsAreNoPaging() {
        BoxCapture boxes;
        Page_Obj pager;
        pager.setPageController(4);
        QVERIFY(!pager.applyControl({"export", ""}, resourcesDir()).has_value());
        QVERIFY(!pager.applyControl({"sideways", "1"}, resourcesDir()).has_value());
        QVERIFY(!pager.applyControl({"home"}, resourcesDir()).has_value());
        QCOMPARE(pager.curPage->text(), QStringLiteral("1"));
        QVERIFY(boxes.boxes().empty());
        QVERIFY(install_->errorLogText().find("unknown pager action") != std::string::npos);
    }

    void secondBuildIsIgnored() {
        Page_Obj pager;
        pager.setPageController(3);
        QLabel* total = pager.totalPage;
        pager.setPageController(9);
        QCOMPARE(pager.totalPage, total);
        QCOMPARE(pager.showTotalPage(), 3);
        QCOMPARE(pager.findChildren<QLineEdit*>().size(), 1);
    }

private:
    std::unique_ptr<ostrel::test::TestInstall> install_;
};

QTEST_MAIN(PagerTest)
#include "PagerTest.moc"
