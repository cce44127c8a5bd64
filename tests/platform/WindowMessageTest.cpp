// Window messages reach a real window object on its thread, and the sender
// waits until the handler has returned.

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/WindowMessage.h"
#include "support/TestEnv.h"

using namespace ostrel;
using namespace ostrel::platform;

namespace {

const std::string kTitle = "Ostrel-Cloud";

std::future<bool> sendFromWorker(const std::string& title, int code, uint32_t device) {
    return std::async(std::launch::async, [=] { return sendWindowMessage(title, code, device); });
}

bool ready(const std::future<bool>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

class WindowMessageTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { unregisterWindow(kTitle); }

    void noWindowMeansNoDelivery_data();
    void noWindowMeansNoDelivery();
    void deliversOnWindowThreadAndWaits_data();
    void deliversOnWindowThreadAndWaits();
    void callsDirectlyOnWindowThread();
    void deliversWhileHandlerRunsNestedLoop();
    void releasesSenderWhenWindowDestroyedWhileQueued();
    void newRegistrationReplacesOld();
    void failingHandlerIsLoggedAndDeliveryGoesOn();
    void waitingRefreshTakesInLaterOnesButAlarmChecksAreEachDelivered();
};

void WindowMessageTest::noWindowMeansNoDelivery_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("never registered") << "none";
    QTest::newRow("other title") << "other";
    QTest::newRow("unregistered") << "unregistered";
    QTest::newRow("widget deleted") << "widget deleted";
    QTest::newRow("plain object deleted") << "object deleted";
}

void WindowMessageTest::noWindowMeansNoDelivery() {
    QFETCH(QString, situation);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto handler = [calls](int, uint32_t) { ++*calls; };
    std::unique_ptr<QWidget> keep;
    if (situation == "other") {
        keep = std::make_unique<QWidget>();
        registerWindow("Another window", keep.get(), handler);
    } else if (situation == "unregistered") {
        keep = std::make_unique<QWidget>();
        registerWindow(kTitle, keep.get(), handler);
        unregisterWindow(kTitle);
    } else if (situation == "widget deleted") {
        auto* w = new QWidget;
        registerWindow(kTitle, w, handler);
        delete w;
    } else if (situation == "object deleted") {
        auto* o = new QObject;
        registerWindow(kTitle, o, handler);
        delete o;
    }
    auto sent = sendFromWorker(kTitle, WM_ALARM, 7);
    // Nothing is pumped on this thread: a sender that waited for a window would
    // never return here.
    QVERIFY(sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(sent.get(), false);
    QCoreApplication::processEvents();
    QCOMPARE(calls->load(), 0);
    unregisterWindow("Another window");
}

void WindowMessageTest::deliversOnWindowThreadAndWaits_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("device");
    QTest::newRow("refresh") << WM_REFRESH << 1234u;
    QTest::newRow("alarm") << WM_ALARM << 123456u;
    QTest::newRow("largest device number") << WM_ALARM << 0xFFFFFFFFu;
}

void WindowMessageTest::deliversOnWindowThreadAndWaits() {
    QFETCH(int, code);
    QFETCH(uint, device);
    QWidget window;
    window.setWindowTitle(QString::fromStdString(kTitle));
    window.show();
    struct Seen {
        QThread* thread = nullptr;
        int code = 0;
        uint32_t device = 0;
        std::atomic<bool> finished{false};
    };
    auto seen = std::make_shared<Seen>();
    registerWindow(kTitle, &window, [seen](int c, uint32_t d) {
        seen->thread = QThread::currentThread();
        seen->code = c;
        seen->device = d;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        seen->finished = true;
    });
    auto sent = std::async(std::launch::async, [seen, code, device] {
        bool ok = sendWindowMessage(kTitle, code, device);
        // What the sender sees the moment its send returns.
        return ok && seen->finished.load();
    });
    QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 5000);
    QVERIFY2(sent.get(), "send returned before the handler had finished");
    QCOMPARE(seen->thread, window.thread());
    QCOMPARE(seen->code, code);
    QCOMPARE(seen->device, static_cast<uint32_t>(device));
}

void WindowMessageTest::callsDirectlyOnWindowThread() {
    QWidget window;
    int calls = 0;
    registerWindow(kTitle, &window, [&calls](int, uint32_t) { ++calls; });
    QVERIFY(sendWindowMessage(kTitle, WM_REFRESH, 1));
    QCOMPARE(calls, 1);
}

// An alarm handler runs a modal dialog; messages sent meanwhile are handled
// inside that dialog's loop, and each sender waits for its own handler only.
void WindowMessageTest::deliversWhileHandlerRunsNestedLoop() {
    QWidget window;
    std::vector<std::string> order;
    std::future<bool> second;
    registerWindow(kTitle, &window, [&](int code, uint32_t device) {
        order.push_back("begin " + std::to_string(device));
        if (code == WM_ALARM) {
            second = sendFromWorker(kTitle, WM_REFRESH, 2);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (ready(second)) loop.quit();
            });
            poll.start(5);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        order.push_back("end " + std::to_string(device));
    });
    auto first = sendFromWorker(kTitle, WM_ALARM, 1);
    QTRY_VERIFY_WITH_TIMEOUT(ready(first), 5000);
    QVERIFY(first.get());
    QVERIFY(second.valid());
    QVERIFY(ready(second));
    QVERIFY(second.get());
    const std::vector<std::string> expected{"begin 1", "begin 2", "end 2", "end 1"};
    QCOMPARE(order, expected);
}

void WindowMessageTest::releasesSenderWhenWindowDestroyedWhileQueued() {
    auto* window = new QWidget;
    auto calls = std::make_shared<std::atomic<int>>(0);
    registerWindow(kTitle, window, [calls](int, uint32_t) { ++*calls; });
    auto sent = sendFromWorker(kTitle, WM_ALARM, 9);
    // Give the sender time to queue its message; no events are pumped meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    delete window;
    QVERIFY(sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    QCOMPARE(sent.get(), false);
    QCoreApplication::processEvents();
    QCOMPARE(calls->load(), 0);
}

void WindowMessageTest::newRegistrationReplacesOld() {
    QWidget first;
    QWidget second;
    auto calls = std::make_shared<std::vector<int>>();
    registerWindow(kTitle, &first, [calls](int, uint32_t) { calls->push_back(1); });
    registerWindow(kTitle, &second, [calls](int, uint32_t) { calls->push_back(2); });
    auto sent = sendFromWorker(kTitle, WM_REFRESH, 5);
    QTRY_VERIFY_WITH_TIMEOUT(ready(sent), 5000);
    QVERIFY(sent.get());
    QCOMPARE(*calls, std::vector<int>{2});
}

void WindowMessageTest::failingHandlerIsLoggedAndDeliveryGoesOn() {
    test::TestInstall install(false);
    QWidget window;
    int calls = 0;
    registerWindow(kTitle, &window, [&calls](int, uint32_t) {
        if (++calls == 1) throw std::runtime_error("page refresh broke");
    });
    auto first = sendFromWorker(kTitle, WM_REFRESH, 1);
    QTRY_VERIFY_WITH_TIMEOUT(ready(first), 5000);
    QVERIFY(first.get());
    auto second = sendFromWorker(kTitle, WM_REFRESH, 2);
    QTRY_VERIFY_WITH_TIMEOUT(ready(second), 5000);
    QVERIFY(second.get());
    QCOMPARE(calls, 2);
    QVERIFY(install.errorLogText().find("page refresh broke") != std::string::npos);
}

QTEST_MAIN(WindowMessageTest)
// A refresh queued behind a busy window takes in every later refresh; one that
// is already being handled does not (the rows may have changed since it read
// them). Alarm checks are never merged, and each sender hears when its
// handler begins.
void WindowMessageTest::waitingRefreshTakesInLaterOnesButAlarmChecksAreEachDelivered() {
    QWidget window;
    std::vector<std::pair<int, uint32_t>> handled;
    registerWindow(kTitle, &window,
                   [&](int code, uint32_t device) { handled.emplace_back(code, device); });

    std::atomic<int> begun{0};
    auto sendWithNotice = [&](int code, uint32_t device) {
        return std::async(std::launch::async, [&begun, code, device] {
            return sendWindowMessage(kTitle, code, device, [&begun] { ++begun; });
        });
    };
    std::vector<std::future<bool>> refreshes;
    for (uint32_t d = 1; d <= 6; ++d) {
        refreshes.push_back(sendWithNotice(WM_REFRESH, d));
        // Each is queued before the next; without an event loop none is handled yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::future<bool>> alarms;
    for (uint32_t d = 11; d <= 14; ++d) alarms.push_back(sendWithNotice(WM_ALARM, d));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY(handled.empty());
    for (auto& f : refreshes) QVERIFY(!ready(f));

    QElapsedTimer timer;
    timer.start();
    auto allReady = [&] {
        for (auto& f : refreshes)
            if (!ready(f)) return false;
        for (auto& f : alarms)
            if (!ready(f)) return false;
        return true;
    };
    while (!allReady() && timer.elapsed() < 5000) QCoreApplication::processEvents();
    QVERIFY(allReady());
    for (auto& f : refreshes) QVERIFY(f.get());
    for (auto& f : alarms) QVERIFY(f.get());

    int refreshCount = 0, alarmCount = 0;
    for (const auto& [code, device] : handled) {
        if (code == WM_REFRESH) {
            ++refreshCount;
            QCOMPARE(device, 1u);  // the waiting one carries its own number
        }
        if (code == WM_ALARM) ++alarmCount;
    }
    QCOMPARE(refreshCount, 1);
    QCOMPARE(alarmCount, 4);
    QCOMPARE(begun.load(), 1 + 4);  // the merged refreshes began with the first

    // A refresh sent while one is being handled is delivered after it.
    handled.clear();
    std::future<bool> late;
    registerWindow(kTitle, &window, [&](int code, uint32_t device) {
        handled.emplace_back(code, device);
        if (handled.size() == 1) {
            late = sendWithNotice(WM_REFRESH, 99);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    auto first = sendWithNotice(WM_REFRESH, 98);
    timer.restart();
    while ((!ready(first) || !late.valid() || !ready(late)) && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    QVERIFY(first.get());
    QVERIFY(late.valid() && late.get());
    QCOMPARE(handled.size(), size_t{2});
    QCOMPARE(handled[1].second, 99u);
}

#include "WindowMessageTest.moc"
