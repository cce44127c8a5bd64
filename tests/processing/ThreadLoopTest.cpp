// The processing loop: dispatch by uri, one record per pass in queue order,
// the resend and refresh cycles, and the start step for upgrade notices.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessingFixture.h"
#include "core/Config.h"
#include "core/ValueText.h"
#include "core/settings.h"
#include "platform/WindowMessage.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const Value N;
using ThreadLoopTest = ProcessingFixture;

std::vector<int64_t> tableSizes(ProcessingFixture& f) {
    std::vector<int64_t> sizes;
    for (const char* t : {"realtime_data", "his_data", "device_config_log", "device_auto_log",
                          "rowdata_send", "test2_data"})
        sizes.push_back(f.scalar(std::string("SELECT COUNT(*) FROM ") + t));
    return sizes;
}

void storeRelayRows(ProcessingFixture& f, const std::vector<std::string>& contents) {
    for (const std::string& c : contents)
        ASSERT_TRUE(
            f.exec("INSERT INTO rowdata_send (content, is_send, create_time, send_time, res) "
                   "VALUES (?, 'N', 1, 1, '')",
                   {Value(c)}));
}

std::string hexOf(const std::string& s) { return toHex(s); }

int processThreads() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

TEST_F(ThreadLoopTest, DispatchByUri) {
    deliver(o2("20100"));
    const auto before = tableSizes(*this);
    takeMessages();

    deliver(Record{{"uri", "o4"}, {"product_id", "20100"}});
    EXPECT_EQ(tableSizes(*this), before) << "o4 changes nothing";

    deliver(Record{{"uri", "test2"}, {"content", "hello"}, {"time", 1700000123}});
    Records t = query("SELECT content, time FROM test2_data");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].get("content"), Value("hello"));
    EXPECT_EQ(t[0].get("time"), Value(1700000123));
    EXPECT_EQ(takeMessages(), std::vector<Message>{});
}

// With no window to tell, a report wakes no sender; once there is one, it
// hears of the next report.
TEST_F(ThreadLoopTest, RefreshesGoOnlyToAWindowThatIsThere) {
    std::vector<Message> heard;
    platform::unregisterWindow(settings::WINDOW_TITLE);
    deliver(o2("20100"));
    deliver(o2("20100"));
    EXPECT_EQ(proc->notificationThreadsPeak(), 0);

    platform::registerWindow(
        settings::WINDOW_TITLE, window.get(),
        [&heard](int code, uint32_t device) { heard.emplace_back(code, device); });
    deliver(o2("20100"));
    EXPECT_EQ(heard, (std::vector<Message>{{50075, 100}}));
    EXPECT_EQ(proc->notificationThreadsPeak(), 1);
}

struct BadRecordCase {
    const char* name;
    Record record;
    const char* logText;
};

TEST_F(ThreadLoopTest, RecordsWithoutUriOrProductIdAreDropped) {
    const std::vector<BadRecordCase> cases = {
        {"no uri", {{"product_id", "20100"}, {"val", 1}}, "record without uri dropped"},
        {"uri not a text", {{"uri", 5}, {"product_id", "20100"}}, "record without uri dropped"},
        {"no product id",
         {{"uri", "o2"}, {"pressure", 0.5}},
         "record of uri o2 without product_id dropped"},
        {"parameter without product id",
         {{"uri", "m1"}, {"val", 0.5}},
         "record of uri m1 without product_id dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = tableSizes(*this);
        deliver(c.record);
        EXPECT_EQ(tableSizes(*this), before);
        EXPECT_NE(install->errorLogText().find(c.logText), std::string::npos);
    }
    // The loop goes on with the next record.
    deliver(o2("20101"));
    EXPECT_FALSE(row("20101").empty());
}

TEST_F(ThreadLoopTest, ParameterReportOfUnknownInstrumentReachesTracking) {
    deliver(param("20200", "m1", 0.8));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM device_auto_log WHERE product_id = '20200'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM realtime_data"), 0);
}

TEST_F(ThreadLoopTest, QueuedRecordsOnePerPassInOrderWithoutSleeping) {
    const std::string pid = "20300";
    for (int i = 0; i < 10; ++i)
        install->dataQueue().put(
            o2(pid, {{"cnt", i}, {"time", static_cast<long long>(kStartSeconds + i)}}));
    for (int pass = 1; pass <= 10; ++pass) {
        proc->runOnce();
        settle();
        EXPECT_EQ(install->dataQueue().size(), static_cast<size_t>(10 - pass));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM his_data WHERE product_id = ?", {Value(pid)}), pass);
    }
    std::vector<int64_t> order;
    for (const Record& r :
         query("SELECT cnt FROM his_data WHERE product_id = ? ORDER BY rowid", {Value(pid)}))
        order.push_back(r.get("cnt").asInt());
    EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(row(pid).get("up_numbers"), Value(10));
    EXPECT_EQ(row(pid).get("update_time"), Value(static_cast<long long>(kStartSeconds + 9)));
    // A pass sleeps only when nothing waits.
    EXPECT_EQ(clock->nowSeconds(), kStartSeconds);
    proc->runOnce();
    EXPECT_EQ(clock->nowMillis(), kStartSeconds * 1000 + handleDataThread::passSleepMillis);
}

TEST_F(ThreadLoopTest, CyclesAreCheckedOnEveryPassWhileRecordsKeepComing) {
    storeRelayRows(*this, {hexOf("stored while busy")});
    for (int i = 0; i < 20; ++i) install->dataQueue().put(o2("20310", {{"cnt", i}}));
    for (int pass = 0; pass < 5; ++pass) proc->runOnce();
    settle();
    takeMessages();
    clock->advanceMillis(handleDataThread::resendIntervalSeconds * 1000);
    proc->runOnce();
    EXPECT_TRUE(relay->waitForReceived(1, 5000)) << "resend waited for an empty queue";
    clock->advanceMillis(handleDataThread::refreshIntervalSeconds * 1000);
    proc->runOnce();
    settle();
    const std::vector<Message> got = takeMessages();
    EXPECT_NE(std::find(got.begin(), got.end(), Message{50075, 1234}), got.end());
    EXPECT_EQ(install->dataQueue().size(), 13u);
}

TEST_F(ThreadLoopTest, ResendCycleSendsTheFiveNewestAfter300Seconds) {
    std::vector<std::string> contents;
    for (int i = 1; i <= 7; ++i) contents.push_back(hexOf("message " + std::to_string(i)));
    storeRelayRows(*this, contents);

    for (int pass = 0; pass < 599; ++pass) proc->runOnce();
    EXPECT_EQ(clock->nowSeconds(), kStartSeconds + 299);
    EXPECT_FALSE(relay->waitForReceived(1, 300)) << "resent before 300 s";

    proc->runOnce();
    ASSERT_TRUE(relay->waitForReceived(5, 5000));
    EXPECT_FALSE(relay->waitForReceived(6, 300));
    std::vector<std::string> sent;
    for (const QByteArray& d : relay->received()) sent.push_back(d.toStdString());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"message 3", "message 4", "message 5", "message 6",
                                              "message 7"}));
    // Delivered resends are deleted by their senders; the two oldest stay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (scalar("SELECT COUNT(*) FROM rowdata_send") > 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<int64_t> left;
    for (const Record& r : query("SELECT id FROM rowdata_send ORDER BY id"))
        left.push_back(r.get("id").asInt());
    EXPECT_EQ(left, (std::vector<int64_t>{1, 2}));

    // The next cycle comes 300 s later.
    for (int pass = 0; pass < 599; ++pass) proc->runOnce();
    EXPECT_FALSE(relay->waitForReceived(6, 300));
    proc->runOnce();
    ASSERT_TRUE(relay->waitForReceived(7, 5000));
}

TEST_F(ThreadLoopTest, StoredRowThatIsNotHexIsSkippedAndLogged) {
    storeRelayRows(*this, {hexOf("first"), "zz", hexOf("third"), "abc"});
    clock->advanceMillis(300 * 1000);
    proc->runOnce();
    ASSERT_TRUE(relay->waitForReceived(2, 5000));
    EXPECT_FALSE(relay->waitForReceived(3, 300));
    const std::string log = install->errorLogText();
    EXPECT_NE(log.find("rowdata_send row 2 holds no hexadecimal message"), std::string::npos);
    EXPECT_NE(log.find("rowdata_send row 4 holds no hexadecimal message"), std::string::npos);
}

TEST_F(ThreadLoopTest, RefreshMessageEvery600Seconds) {
    for (int pass = 0; pass < 1199; ++pass) proc->runOnce();
    EXPECT_EQ(takeMessages(), std::vector<Message>{}) << "refreshed before 600 s";
    proc->runOnce();
    EXPECT_EQ(takeMessages(), (std::vector<Message>{{50075, 1234}}));
    EXPECT_EQ(clock->nowSeconds(), kStartSeconds + 600);
}

TEST_F(ThreadLoopTest, ClockSetBackRestartsTheCycleCount) {
    clock->advanceMillis(200 * 1000);
    proc->runOnce();
    clock->setMillis((kStartSeconds - 86400) * 1000);  // the PC clock goes back a day
    proc->runOnce();
    EXPECT_EQ(takeMessages(), std::vector<Message>{});
    clock->advanceMillis(600 * 1000);
    proc->runOnce();
    EXPECT_EQ(takeMessages(), (std::vector<Message>{{50075, 1234}}));
}

TEST_F(ThreadLoopTest, RefreshIsSkippedSilentlyWithoutWindow) {
    platform::unregisterWindow(settings::WINDOW_TITLE);
    const std::string before = install->errorLogText();
    clock->advanceMillis(600 * 1000);
    proc->runOnce();
    EXPECT_EQ(install->errorLogText(), before);
}

struct NotifyCase {
    const char* fromuri;
    int alarm;
    std::vector<Message> expected;
};

TEST_F(ThreadLoopTest, OnlyTelemetryNotifiesTheWindow) {
    const std::vector<NotifyCase> cases = {
        {"o2", 0, {{50075, 42}}},
        {"o2", 1, {{50076, 42}}},
        {"o2", 7, {{50076, 42}}},
        {"p4", 1, {}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fromuri) + " " + std::to_string(c.alarm));
        handleDataThread::sendMessageToWin(42, c.fromuri, c.alarm);
        EXPECT_EQ(takeMessages(), c.expected);
    }
}

struct NoticeCase {
    const char* name;
    const char* col;
    const char* status;
    const char* val;  // "@" stands for the running version
    Value endTime;
    const char* statusAfter;
    bool closedNow;
};

TEST_F(ThreadLoopTest, StartClosesFulfilledUpgradeNotices) {
    const std::string version = install->config().text("DEFAULT", "version").value_or("");
    ASSERT_FALSE(version.empty());
    const std::vector<NoticeCase> cases = {
        {"pending notice of the running version", "velmora_back", "1", "@", N, "3", true},
        {"notice of another version", "velmora_back", "1", "9.9.9.9", N, "1", false},
        {"already closed, status still 1", "velmora_back", "1", "@", 5, "1", false},
        {"status 2 is not taken", "velmora_back", "2", "@", N, "2", false},
        {"other parameter with the same value", "version", "1", "@", N, "1", false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(exec(
            "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
            "create_time, end_time, creator_id) VALUES (0, '0a1b2c3d4e5f', 's4', ?, ?, ?, 1, ?, 1)",
            {Value(c.col), Value(std::string(c.val) == "@" ? version : c.val), Value(c.status),
             c.endTime}));
    proc->closeFulfilledUpgrades();
    Records rows = query("SELECT status, end_time FROM device_config_log ORDER BY id");
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].get("status"), Value(cases[i].statusAfter));
        if (cases[i].closedNow) {
            EXPECT_EQ(rows[i].get("end_time"), Value(static_cast<long long>(kStartSeconds)));
        } else
            EXPECT_EQ(rows[i].get("end_time"), cases[i].endTime);
    }
}

TEST(DeviceDict, TravelsOnTheRecord) {
    Record record{{"uri", "o2"}};
    handleDataThread::attachDeviceDict(record, std::nullopt);
    EXPECT_TRUE(record.contains("deviceDict"));
    EXPECT_EQ(handleDataThread::deviceDictOf(record), std::nullopt);
    const Record stored{
        {"pressure_confirm", 2}, {"media", N}, {"liquid_alarm", "10,90"}, {"user_density", 0.8}};
    handleDataThread::attachDeviceDict(record, stored);
    EXPECT_EQ(handleDataThread::deviceDictOf(record), stored);
}

}  // namespace

// A busy window and a burst of alarm reports: the thread count stays within a
// few plus the open alarm pop-ups, every alarm check still arrives, and the
// refreshes collapse.
TEST_F(ThreadLoopTest, NotificationThreadsStayBoundedAtAnyReportRate) {
    std::vector<std::string> pids;
    for (int i = 0; i < 30; ++i) {
        pids.push_back("20" + std::to_string(4010 + i));
        deliver(o2(pids.back()));
        deliver(param(pids.back(), "s9", 0));
    }
    takeMessages();
    takeCommands();

    std::atomic<bool> drained{false};
    std::map<uint32_t, int> alarmsSeen;
    int refreshes = 0;
    int openPopUps = 0;
    int mostPopUps = 0;
    const std::vector<uint32_t> popUpFor = {4010, 4011, 4012};
    platform::registerWindow(settings::WINDOW_TITLE, window.get(), [&](int code, uint32_t device) {
        if (code == 50075) {
            ++refreshes;
            // Reading every row takes a while; reports come faster.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return;
        }
        ++alarmsSeen[device];
        const bool popUp = std::find(popUpFor.begin(), popUpFor.end(), device) != popUpFor.end();
        if (!popUp || alarmsSeen[device] != 1) return;
        // A modal pop-up: its own event loop until the drain is over.
        mostPopUps = std::max(mostPopUps, ++openPopUps);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (drained) loop.quit();
        });
        poll.start(5);
        loop.exec();
        --openPopUps;
    });

    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        for (const std::string& pid : pids) install->dataQueue().put(o2(pid, {{"pressure", 5.0}}));
    const int baseline = processThreads();
    std::atomic<int> peak{baseline};
    std::thread worker([&] {
        while (!install->dataQueue().empty()) {
            proc->runOnce();
            peak = std::max(peak.load(), processThreads());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        drained = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drained && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    settle();

    EXPECT_EQ(mostPopUps, 3);
    // Notifications, base data fetches (these instruments lack vessel data), the
    // pop-ups, and two for threads that are done but not yet gone from /proc.
    EXPECT_LE(peak.load() - baseline, 4 + handleDataThread::baseDataFetchesAtOnce + 3 + 2)
        << "threads beyond the bound while draining";
    EXPECT_LE(proc->notificationThreadsPeak(), 4 + 3);
    EXPECT_EQ(proc->notificationThreads(), 0);
    for (const std::string& pid : pids)
        EXPECT_EQ(alarmsSeen[static_cast<uint32_t>(std::stoul(pid.substr(2)))], kRounds) << pid;
    EXPECT_GE(refreshes, 1);
    EXPECT_LT(refreshes, kRounds * static_cast<int>(pids.size()) / 2);
}
