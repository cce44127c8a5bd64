// The console on a database file that is missing, read-only or not a database:
// the window is built, every page can be shown and refreshed, the refresh and
// alarm messages are handled, each failure is logged, and the window stays up.
#include <QDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "ConsoleFixture.h"
#include "ImmutableFile.h"
#include "console/AlarmHistory.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Monitor.h"
#include "console/TankList.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"
#include "support/TestEnv.h"

using namespace ostrel;
using ostrel::test::ConsoleFixture;
namespace fs = std::filesystem;

class ConsoleDatabaseFaultTest : public QObject {
    Q_OBJECT

private slots:
    void consoleStaysUp_data();
    void consoleStaysUp();
};

void ConsoleDatabaseFaultTest::consoleStaysUp_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("rowsReadable");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("read-only") << "read-only" << true;
    QTest::newRow("not a database") << "not a database" << false;
}

void ConsoleDatabaseFaultTest::consoleStaysUp() {
    QFETCH(QString, fault);
    QFETCH(bool, rowsReadable);
    ConsoleFixture env;
    env.addDevice(ConsoleFixture::device(1));
    const std::string db = env.install().dbPath();
    // Fold the row into the main file so the read-only case has it there.
    DBUtil::executeQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    ConnectionCache::releaseThreadConnections();
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(db + suffix);

    std::unique_ptr<ostrel::test::ImmutableFile> readOnly;
    if (fault == "missing") fs::remove(db);
    if (fault == "not a database") QVERIFY(ostrel::test::writeFile(db, std::string(4096, 'x')));
    if (fault == "read-only") {
        readOnly = std::make_unique<ostrel::test::ImmutableFile>(db);
        QVERIFY2(readOnly->ok(), readOnly->error().c_str());
    }

    // Any notice the pages raise is answered at once, as an operator would.
    int notices = 0;
    ModalRunner::setHook([&notices](QDialog&) {
        ++notices;
        return 0;
    });
    const size_t before = env.errorLines();
    auto main = env.makeMain();
    QVERIFY(main);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    for (int i : {1, 2, 3, 4, 0}) {
        main->navigation_button(i)->click();
        QCOMPARE(main->stack()->currentIndex(), i);
        QCoreApplication::processEvents();
    }
    main->handle_message(50075, 1);
    main->handle_message(50076, 1);
    main->alarm_history_ui()->search_sub_btn();
    QCoreApplication::processEvents();

    QVERIFY(main->isVisible());
    QCOMPARE(main->tank_list_ui()->table()->rowCount(), rowsReadable ? 1 : 0);
    QCOMPARE(main->monitor_ui()->tile("201") != nullptr, rowsReadable);
    if (!rowsReadable) QVERIFY2(env.errorLines() > before, "the failed reads were not logged");
    if (fault == "missing") QVERIFY2(!fs::exists(db), "the console created an empty database");
    ModalRunner::setHook({});
    main.reset();
}

QTEST_MAIN(ConsoleDatabaseFaultTest)
#include "ConsoleDatabaseFaultTest.moc"
