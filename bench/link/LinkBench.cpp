// One telemetry report through the gateway link: decode, queue, downlink query
// and reply on a database of 200 instruments with pending changes; and end to
// end over a pty with the gateway simulator's line, from the last byte of a
// report to the first byte of its reply.
//
// Each repetition is one report, so the aggregates are per-report figures:
// median and p99 over the repetitions.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "SimFrames.h"
#include "SimLine.h"
#include "core/AppContext.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/RotatingLog.h"
#include "link/SerialPort.h"
#include "store/DBSqlHandle.h"
#include "support/ScriptedSerialDevice.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

constexpr int kInstruments = 200;
constexpr uint32_t kFirstDevice = 1001;

struct Installation {
    std::string base;
    Config config;
    RecordQueue data;
    RecordQueue commands;
    RotatingLog traffic;
    bool ready = false;
    std::string error;
};

Installation& install() {
    static Installation* in = [] {
        auto* i = new Installation;
        i->base = OSTREL_BENCH_WORK_DIR;
        fs::remove_all(i->base);
        fs::create_directories(i->base + "/bin");
        fs::create_directories(i->base + "/conf");
        std::error_code ec;
        fs::copy_file(OSTREL_DATABASE, i->base + "/bin/data.db", ec);
        fs::copy_file(std::string(OSTREL_BINARY_DIR) + "/conf/config.ini",
                      i->base + "/conf/config.ini", ec);
        if (ec) {
            i->error = "cannot copy the database or configuration: " + ec.message();
            return i;
        }
        ErrorLog::open(i->base);
        i->config.load(i->base + "/conf/config.ini");
        i->config.set("DEFAULT", "machex", Value("00e04c6812ab"));
        i->traffic.open(i->base + "/log/data.log", "D", 7, RotatingLog::Style::Traffic);
        AppContext& ctx = AppContext::instance();
        ctx.baseDir = i->base;
        ctx.config = &i->config;
        ctx.dataQueue = &i->data;
        ctx.commandQueue = &i->commands;
        ctx.trafficLog = &i->traffic;
        // Every instrument waits for two changes; the older one goes out each time.
        for (int n = 0; n < kInstruments; ++n) {
            const std::string pid = "20" + std::to_string(kFirstDevice + n);
            if (!DBSqlHandle::inserConfigLog({Record{{"product_id", pid},
                                                     {"uri", "s0"},
                                                     {"col_name", "dataup_interval"},
                                                     {"val", "600"}},
                                              Record{{"product_id", pid},
                                                     {"uri", "p4"},
                                                     {"col_name", "pressure_alarm"},
                                                     {"val", "0.2,1.6"}}})) {
                i->error = "pending changes not stored";
                return i;
            }
        }
        i->ready = true;
        return i;
    }();
    return *in;
}

sim::TelemetryFields fields(uint32_t device, uint16_t cnt) {
    sim::TelemetryFields f;
    f.device = device;
    f.sensorRaw = 500;
    f.level = 655;
    f.pressure = 1234;
    f.temperature = -1500;
    f.cnt = cnt;
    f.lng = 116.39;
    f.lat = 39.91;
    f.signal = 200;
    return f;
}

QByteArray q(const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); }

double percentile(const std::vector<double>& v, double p) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    const size_t i =
        std::min(s.size() - 1, static_cast<size_t>(p * static_cast<double>(s.size() - 1) + 0.5));
    return s[i];
}

void BM_TelemetryReport(benchmark::State& state) {
    Installation& in = install();
    if (!in.ready) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    // One port for all repetitions; each repetition times the one poll that
    // takes its report, everything around it stays outside the timing.
    static platform::ScriptedSerialDevice* line = nullptr;
    static std::unique_ptr<SerialPort> port;
    static bool allContent = true;
    if (!port) {
        auto device = std::make_unique<platform::ScriptedSerialDevice>();
        line = device.get();
        port = std::make_unique<SerialPort>(in.config, in.data, in.commands, in.traffic,
                                            std::move(device));
        port->setRelayStarter([](const QByteArray&, std::string*) { return true; });
    }
    static uint16_t id = 0;
    ++id;
    line->feed(q(sim::telemetryMessage(id, fields(kFirstDevice + (id % kInstruments), id))));
    for (auto _ : state) port->pollOnce();
    const std::vector<QByteArray> out = line->takeWritten();
    allContent = allContent && out.size() == 1 && static_cast<uint8_t>(out[0][1]) == 0x45;
    if (in.data.size() != 1 || !allContent)
        state.SkipWithError("report not queued or not answered with Content");
    while (in.data.tryTake()) {
    }
}
BENCHMARK(BM_TelemetryReport)
    ->Iterations(1)
    ->Repetitions(2000)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })
    ->Unit(benchmark::kMicrosecond);

// Answers every relay datagram at once with Not Acceptable, so that senders end quickly.
class RelayPeer {
public:
    RelayPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            char buf[2048];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                if (::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl) >
                    0)
                    ::sendto(fd_, "\x60\x86\x00\x00", 4, 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        });
    }
    ~RelayPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_ReportToReplyOverPty(benchmark::State& state) {
    Installation& in = install();
    if (!in.ready) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    static RelayPeer relay;
    static sim::SimLine simLine;
    static std::unique_ptr<SerialPort> port;
    if (!port) {
        std::string error;
        if (!simLine.open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        in.config.set("SERVER", "serial_port", Value(simLine.devicePath()));
        in.config.set("SERVER", "coap_host", Value("127.0.0.1"));
        in.config.set("SERVER", "coap_port", Value(relay.port()));
        port =
            SerialPort::create(in.config, in.data, in.commands, in.traffic, "serialReader", &error);
        if (!port || !port->start()) {
            state.SkipWithError(("link not started: " + error).c_str());
            return;
        }
    }
    static uint16_t id = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        ++id;
        std::string error;
        const std::string report =
            sim::telemetryMessage(id, fields(kFirstDevice + (id % kInstruments), id));
        if (!simLine.write(report, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const auto sent = clock::now();
        std::string reply;
        if (!simLine.read(reply, 2000)) {
            state.SkipWithError("no reply within 2 s");
            break;
        }
        const auto first = clock::now();
        state.SetIterationTime(std::chrono::duration<double>(first - sent).count());
        // The rest of the reply, then a pause that puts the next report at another
        // point of the 0.1 s poll cycle (0 to 99 ms after this poll, evenly).
        while (reply.size() < 15 && simLine.read(reply, 50)) {
        }
        while (in.data.tryTake()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds((id * 37) % 100));
    }
}
BENCHMARK(BM_ReportToReplyOverPty)
    ->Iterations(1)
    ->Repetitions(1000)
    ->UseManualTime()
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", [](const std::vector<double>& v) { return percentile(v, 0.5); })
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
