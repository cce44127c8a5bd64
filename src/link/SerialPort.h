#pragma once
// The gateway-link thread: polls the serial line every 0.1 s, assembles and
// classifies messages, runs the report decoders, relays accepted reports,
// answers each report, and sends the queued gateway commands on idle polls.
// Threading: create/start/destruction on the owning thread; after start() only
// the worker thread touches the port. pollOnce() is for a port that was
// handed its device and is never started (tests, tools), on the device's thread.

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/AppContext.h"
#include "core/settings.h"
#include "link/DecodeResult.h"
#include "link/GatewayCommands.h"
#include "link/ReceiveBuffer.h"

class QThread;

namespace ostrel {

class Config;
class RotatingLog;
struct GatewayRequest;

namespace platform {
class SerialDevice;
}

class SerialPort {
public:
    // What one poll did.
    enum class PollResult {
        Idle,          // nothing waited: the command step ran
        Held,          // bytes kept for the next poll
        Dropped,       // a message taken and dropped with no reply
        Taken,         // an acknowledgement or version frame, no reply
        Replied,       // a request answered
        DeviceFailed,  // the count query, read or write failed: the port was closed
        Closed         // the port is closed and was not (yet) opened again
    };

    using DownlinkSource = std::function<std::optional<QByteArray>(const std::string& productId)>;
    using RelayStarter = std::function<bool(const QByteArray& message, std::string* error)>;
    using DeviceOpener = std::function<std::unique_ptr<platform::SerialDevice>(std::string* error)>;

    // Opens `serial_port` of [SERVER] at `baudrate` on the worker thread named
    // `threadName`; the loop waits there for start(). Null, with the reason in
    // `error`, when the configuration lacks the keys or the port cannot be opened.
    static std::unique_ptr<SerialPort> create(Config& config, RecordQueue& data,
                                              RecordQueue& commands, RotatingLog& traffic,
                                              const std::string& threadName, std::string* error);

    // A port on an already open device, driven by pollOnce() on the caller's thread.
    SerialPort(Config& config, RecordQueue& data, RecordQueue& commands, RotatingLog& traffic,
               std::unique_ptr<platform::SerialDevice> device,
               std::string threadName = "serialReader");
    // Stops the loop after its current poll and waits for the worker.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Runs the polling loop on the background worker; false when already
    // started, when the port came from the public constructor, or on failure.
    bool start();
    bool isRunning() const { return running_; }
    // Polls made so far (the loop's and pollOnce's).
    uint64_t polls() const { return polls_; }

    // One pass of the loop without its sleep.
    PollResult pollOnce();

    // Writes bytes to the port and then the traffic entry "out:"; a failure is
    // logged and the bytes are lost.
    void send_data(const QByteArray& bytes);

    // Report decoders, each on the payload after the marker: the telemetry and,
    // named after its request and uri, one per decoded row of the parameter table.
    DecodeResult post_o2(const QByteArray& payload);
#define OSTREL_PUT_DECODER(uri, ...) DecodeResult put_##uri(const QByteArray& payload);
#define OSTREL_POST_DECODER(uri, ...) DecodeResult post_##uri(const QByteArray& payload);
#define OSTREL_NO_DECODER(...)
    OSTREL_PARAMETERS(OSTREL_PUT_DECODER, OSTREL_POST_DECODER, OSTREL_NO_DECODER)
#undef OSTREL_NO_DECODER
#undef OSTREL_POST_DECODER
#undef OSTREL_PUT_DECODER

    using Decoder = DecodeResult (SerialPort::*)(const QByteArray&);
    // The decoder of that name ("post_o2", "put_p4", ...); null when none exists.
    static Decoder decoder(const std::string& name);

    // Seams for tests and benchmarks: where the downlink comes from (the
    // store's pending changes) and how a relay sender is started. Set them
    // before start(); the loop reads them without a lock.
    void setDownlinkSource(DownlinkSource source);
    void setRelayStarter(RelayStarter relay);
    // How a lost port is opened again (create() opens `serial_port` at
    // `baudrate`); without one a lost port stays closed.
    void setReopener(DeviceOpener opener);
    // What a port uses unless told otherwise: the store's getDownConfig, and a
    // detached relay sender with the error log and the shared configuration.
    static DownlinkSource storeDownlinkSource();
    static RelayStarter cloudRelayStarter(Config& config);

    const QByteArray& receiveBuffer() const { return buffer_.bytes(); }
    // The buffer holds a message the next poll takes without reading.
    bool messageWaiting() const { return buffer_.ready(); }
    const GatewayCommands& commands() const { return commands_; }
    const std::string& threadName() const { return threadName_; }
    bool portOpen() const { return device_ != nullptr; }

    static constexpr int pollIntervalMillis = 100;
    // A lost port is tried again this often; while it stays away, one entry
    // says so at most this often.
    static constexpr int64_t reopenIntervalMillis = 2000;
    static constexpr int64_t stillLostLogMillis = 60000;

private:
    SerialPort(Config& config, RecordQueue& data, RecordQueue& commands, RotatingLog& traffic,
               std::string threadName);

    void workerMain(const DeviceOpener& opener,
                    const std::function<void(const std::string&)>& opened);
    void runLoop();
    PollResult receive(int64_t waiting);
    // Closes the port after a failure: one entry, the buffer dropped.
    void portLost(const std::string& what);
    // Tries the port again once `reopenIntervalMillis` have passed.
    bool reopen();
    PollResult handleMessage(const QByteArray& message, int readCount);
    PollResult handleRequest(const QByteArray& message);
    std::optional<QByteArray> answer(const GatewayRequest& request, const QByteArray& message);
    bool relay(const QByteArray& message, std::string* error);
    DecodeResult putParameter(uint8_t code, const char* uri, const QByteArray& payload);

    Config& config_;
    RecordQueue& data_;
    RecordQueue& commandQueue_;
    RotatingLog& traffic_;
    std::string threadName_;
    std::unique_ptr<platform::SerialDevice> device_;
    ReceiveBuffer buffer_;
    GatewayCommands commands_;
    DownlinkSource downlink_;
    RelayStarter relay_;
    DeviceOpener reopener_;
    int64_t lostAtMillis_ = 0;
    int64_t lastReopenMillis_ = 0;
    int64_t lastStillLostLogMillis_ = 0;

    QThread* worker_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool startRequested_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> polls_{0};
};

}  // namespace ostrel
