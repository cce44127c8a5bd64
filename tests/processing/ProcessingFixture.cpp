#include "ProcessingFixture.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/Config.h"
#include "core/settings.h"
#include "platform/WindowMessage.h"
#include "store/DBSqlHandle.h"
#include "store/DBUtil.h"

namespace ostrel::test {

void ProcessingFixture::SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "processing-test";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

void ProcessingFixture::SetUp() {
    ASSERT_FALSE(builtDatabasePath().empty()) << "the database file has not been built";
    clock = std::make_shared<ManualClock>(kStartSeconds * 1000);
    Clock::install(clock);
    // The relay answers "not acceptable", which counts as delivered at once.
    relay = std::make_unique<UdpPeer>();
    relay->setAnswer(QByteArray("\x60\x86\x00\x01", 4));
    web = std::make_unique<ConnectionCounter>();
    install = std::make_unique<TestInstall>();
    Config& config = install->config();
    config.set("SERVER", "coap_host", "127.0.0.1");
    config.set("SERVER", "coap_port", std::to_string(relay->port()));
    config.set("SERVER", "web_base_url", "https://127.0.0.1:" + std::to_string(web->port()));
    ASSERT_TRUE(config.save());
    window = std::make_unique<QObject>();
    platform::registerWindow(
        settings::WINDOW_TITLE, window.get(),
        [this](int code, uint32_t device) { messages_.emplace_back(code, device); });
    rebuild();
}

void ProcessingFixture::TearDown() {
    settle();
    platform::unregisterWindow(settings::WINDOW_TITLE);
    window.reset();
    proc.reset();
    // Relay senders end shortly after their reply; let them finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    install.reset();
    web.reset();
    relay.reset();
    Clock::install(nullptr);
}

void ProcessingFixture::rebuild() {
    proc = std::make_unique<handleDataThread>(&install->config(), &install->dataQueue(),
                                              &install->commandQueue());
}

Record ProcessingFixture::o2(const std::string& pid,
                             std::initializer_list<Record::Entry> overrides) {
    Record r{{"uri", "o2"},
             {"product_id", pid},
             {"l_sensor_type", 0},
             {"l_sensor_val", 12.5},
             {"percent", 50.0},
             {"pressure", 0.5},
             {"temperature", -20.0},
             {"acceleration_xyz", "0,0,1"},
             {"cnt", 7},
             {"lng", "120.0"},
             {"lat", "30.0"},
             {"speed", 0.0},
             {"signal", 200},
             {"time", static_cast<long long>(kStartSeconds)}};
    for (const auto& e : overrides) r.set(e.first, e.second);
    return r;
}

Record ProcessingFixture::param(const std::string& pid, const std::string& uri, Value val) {
    const settings::ParamInfo* info = settings::uriTocolnameDict(uri);
    List colInfo;
    if (info) colInfo = List{Value(info->column), Value(info->type)};
    return Record{{"uri", uri}, {"col_info", Value(colInfo)}, {"product_id", pid}, {"val", val}};
}

void ProcessingFixture::deliver(Record record) {
    install->dataQueue().put(std::move(record));
    proc->runOnce();
    settle();
}

void ProcessingFixture::settle() {
    if (!proc) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proc->activeHelpers() > 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(proc->activeHelpers(), 0) << "helper threads still running";
}

std::vector<Message> ProcessingFixture::takeMessages() {
    std::vector<Message> out;
    out.swap(messages_);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int64_t> ProcessingFixture::takeCommands() {
    std::vector<int64_t> out;
    while (auto r = install->commandQueue().tryTake()) out.push_back(r->get("alarm").asInt());
    return out;
}

Record ProcessingFixture::row(const std::string& pid) {
    Records rows =
        DBUtil::executeQuery("SELECT * FROM realtime_data WHERE product_id = ?", {Value(pid)});
    return rows.empty() ? Record() : rows.front();
}

Records ProcessingFixture::query(const std::string& sql, const std::vector<Value>& params) {
    return DBUtil::executeQuery(sql, params);
}

int64_t ProcessingFixture::scalar(const std::string& sql, const std::vector<Value>& params) {
    Records rows = DBUtil::executeQuery(sql, params);
    if (rows.empty() || rows.front().empty()) return -1;
    return rows.front().begin()->second.asInt();
}

void ProcessingFixture::setBaseData(const std::string& pid, Record values) {
    values.set("product_id", pid);
    ASSERT_TRUE(DBSqlHandle::updateRealtimeBaseConf(values));
}

bool ProcessingFixture::exec(const std::string& sql, const std::vector<Value>& params) {
    return DBUtil::insertOrUpdateOne(sql, params);
}

}  // namespace ostrel::test
