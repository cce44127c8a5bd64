#include "link/SerialPort.h"

#include <QThread>

#include <climits>
#include <future>
#include <unordered_map>

#include "cloud/SendCoapDataThread.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/RotatingLog.h"
#include "link/GatewayProtocol.h"
#include "link/GatewayRequest.h"
#include "link/LinkState.h"
#include "link/ParameterDecoder.h"
#include "link/TelemetryDecoder.h"
#include "platform/QtSerialDevice.h"
#include "store/DBSqlHandle.h"

namespace ostrel {

using namespace gateway;

SerialPort::SerialPort(Config& config, RecordQueue& data, RecordQueue& commands,
                       RotatingLog& traffic, std::string threadName)
    : config_(config),
      data_(data),
      commandQueue_(commands),
      traffic_(traffic),
      threadName_(std::move(threadName)),
      commands_(config, [this](const QByteArray& bytes) { send_data(bytes); }),
      downlink_(storeDownlinkSource()),
      relay_(cloudRelayStarter(config)) {}

SerialPort::SerialPort(Config& config, RecordQueue& data, RecordQueue& commands,
                       RotatingLog& traffic, std::unique_ptr<platform::SerialDevice> device,
                       std::string threadName)
    : SerialPort(config, data, commands, traffic, std::move(threadName)) {
    device_ = std::move(device);
}

SerialPort::~SerialPort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

std::unique_ptr<SerialPort> SerialPort::create(Config& config, RecordQueue& data,
                                               RecordQueue& commands, RotatingLog& traffic,
                                               const std::string& threadName, std::string* error) {
    try {
        const std::optional<std::string> name = config.text("SERVER", "serial_port");
        if (!name) {
            if (error) *error = "configuration key serial_port of section SERVER is missing";
            return nullptr;
        }
        const std::optional<long long> baud = config.integer("SERVER", "baudrate");
        if (!baud || *baud <= 0 || *baud > INT_MAX) {
            if (error)
                *error =
                    "configuration key baudrate of section SERVER is missing or not a bit rate";
            return nullptr;
        }
        std::unique_ptr<SerialPort> port(
            new SerialPort(config, data, commands, traffic, threadName));
        std::promise<std::string> opened;
        std::future<std::string> result = opened.get_future();
        SerialPort* self = port.get();
        const std::string& portName = *name;
        const int rate = static_cast<int>(*baud);
        port->reopener_ = [portName,
                           rate](std::string* e) -> std::unique_ptr<platform::SerialDevice> {
            auto device = std::make_unique<platform::QtSerialDevice>();
            if (!device->open(portName, rate, e)) return nullptr;
            return device;
        };
        port->worker_ = QThread::create([self, &opened] {
            self->workerMain(self->reopener_,
                             [&opened](const std::string& e) { opened.set_value(e); });
        });
        port->worker_->setObjectName(QString::fromStdString(threadName));
        port->worker_->start();
        const std::string openError = result.get();
        if (!openError.empty()) {
            if (error) *error = openError;
            return nullptr;
        }
        return port;
    } catch (...) {
        if (error)
            *error = "serial port not created: " + ErrorLog::describe(std::current_exception());
        return nullptr;
    }
}

void SerialPort::workerMain(const DeviceOpener& opener,
                            const std::function<void(const std::string&)>& opened) {
    std::string error;
    std::unique_ptr<platform::SerialDevice> device;
    try {
        device = opener(&error);
    } catch (...) {
        error = ErrorLog::describe(std::current_exception());
    }
    if (!device) {
        opened(error.empty() ? std::string("cannot open serial port") : error);
        return;
    }
    device_ = std::move(device);
    notePortOpened();
    opened(std::string());
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return startRequested_ || stop_; });
    }
    if (!stop_) runLoop();
    // The Qt port belongs to this thread; let it go here.
    device_.reset();
}

bool SerialPort::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!worker_ || startRequested_ || stop_) return false;
    startRequested_ = true;
    wake_.notify_all();
    return true;
}

void SerialPort::runLoop() {
    running_ = true;
    while (!stop_) {
        Clock::instance().sleepMillis(pollIntervalMillis);
        if (stop_) break;
        pollOnce();
    }
    running_ = false;
}

SerialPort::DownlinkSource SerialPort::storeDownlinkSource() { return &DBSqlHandle::getDownConfig; }

SerialPort::RelayStarter SerialPort::cloudRelayStarter(Config& config) {
    Config* shared = &config;
    return [shared](const QByteArray& message, std::string* error) {
        if (SendCoapDataThread::start(message, true, shared)) return true;
        if (error) *error = "relay sender not started for " + hex(message);
        return false;
    };
}

void SerialPort::setDownlinkSource(DownlinkSource source) { downlink_ = std::move(source); }
void SerialPort::setRelayStarter(RelayStarter relay) { relay_ = std::move(relay); }
void SerialPort::setReopener(DeviceOpener opener) { reopener_ = std::move(opener); }

SerialPort::PollResult SerialPort::pollOnce() {
    ++polls_;
    try {
        // Command records wait on their queue while the port is away.
        if (!device_ && !reopen()) return PollResult::Closed;
        std::string error;
        const int64_t waiting = device_->bytesWaiting(&error);
        if (waiting < 0) {
            portLost("serial port count query failed: " + error);
            return PollResult::DeviceFailed;
        }
        if (waiting > 0 || buffer_.ready()) return receive(waiting);
        commands_.step(commandQueue_);
        return device_ ? PollResult::Idle : PollResult::DeviceFailed;
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        return PollResult::Dropped;
    }
}

void SerialPort::portLost(const std::string& what) {
    const int64_t now = Clock::instance().nowMillis();
    OSTREL_ERROR(what + "; serial port closed, opened again every " +
                 std::to_string(reopenIntervalMillis / 1000) + " s");
    device_.reset();
    buffer_.clear();
    lostAtMillis_ = now;
    lastReopenMillis_ = now;
    lastStillLostLogMillis_ = now;
    notePortLost(now / 1000);
}

bool SerialPort::reopen() {
    const int64_t now = Clock::instance().nowMillis();
    if (lostAtMillis_ == 0) {  // a port handed no device: counts as lost from now
        lostAtMillis_ = lastReopenMillis_ = lastStillLostLogMillis_ = now;
        notePortLost(now / 1000);
    }
    if (now - lastReopenMillis_ < reopenIntervalMillis) return false;
    lastReopenMillis_ = now;
    std::string error;
    std::unique_ptr<platform::SerialDevice> device;
    try {
        if (reopener_)
            device = reopener_(&error);
        else
            error = "no way to open it again";
    } catch (...) {
        error = ErrorLog::describe(std::current_exception());
    }
    if (!device) {
        if (now - lastStillLostLogMillis_ >= stillLostLogMillis) {
            lastStillLostLogMillis_ = now;
            OSTREL_ERROR("serial port still closed after " +
                         std::to_string((now - lostAtMillis_) / 1000) + " s: " + error);
        }
        return false;
    }
    device_ = std::move(device);
    ErrorLog::infoLog("serial port is back after " + std::to_string((now - lostAtMillis_) / 1000) +
                      " s");
    lostAtMillis_ = 0;
    notePortOpened();
    return true;
}

SerialPort::PollResult SerialPort::receive(int64_t waiting) {
    int readCount = 0;
    if (waiting > 0) {
        QByteArray chunk;
        std::string error;
        if (!device_->read(waiting, chunk, &error)) {
            portLost("serial port read failed: " + error);
            return PollResult::DeviceFailed;
        }
        if (chunk.isEmpty() && !buffer_.ready()) return PollResult::Idle;
        readCount = chunk.size();
        if (readCount > 0) {
            noteByteReceived(Clock::instance().nowSeconds());
            const int dropped = buffer_.append(chunk);
            if (dropped > 0)
                OSTREL_ERROR("serial receive buffer full: oldest " + std::to_string(dropped) +
                             " bytes dropped");
            traffic_.write("in:" + hex(buffer_.bytes()));
        }
    }
    ReceiveBuffer::Outcome taken = buffer_.take(Clock::instance().nowSeconds());
    switch (taken.kind) {
        case ReceiveBuffer::Outcome::Kind::Held:
            return PollResult::Held;
        case ReceiveBuffer::Outcome::Kind::ParseError:
            ErrorLog::infoLog("data parse error in:" + hex(taken.bytes));
            return PollResult::Dropped;
        case ReceiveBuffer::Outcome::Kind::Message:
            break;
    }
    return handleMessage(taken.bytes, readCount);
}

SerialPort::PollResult SerialPort::handleMessage(const QByteArray& message, int readCount) {
    switch (classify(message)) {
        case MessageKind::VersionFrame:
            commands_.versionFrame(message);
            return PollResult::Taken;
        case MessageKind::Acknowledgement:
            commands_.acknowledge(message);
            return PollResult::Taken;
        case MessageKind::Request:
            return handleRequest(message);
        case MessageKind::Unrecognised:
            break;
    }
    ErrorLog::infoLog(" NOT_ACCEPTABLE count:" + std::to_string(readCount) +
                      " 内容为:" + hex(message));
    return PollResult::Dropped;
}

SerialPort::PollResult SerialPort::handleRequest(const QByteArray& message) {
    std::optional<QByteArray> reply;
    QByteArray refusal;  // set once the tail is formed
    try {
        std::string error;
        const std::optional<GatewayRequest> request = GatewayRequest::parse(message, &error);
        if (!request) {
            OSTREL_ERROR(error);
            return PollResult::Dropped;
        }
        refusal = NOT_ACCEPTABLE.bytes() + request->tail;
        reply = answer(*request, message);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        if (!refusal.isEmpty()) reply = refusal;
    }
    if (!reply) return PollResult::Dropped;
    send_data(*reply);
    return PollResult::Replied;
}

std::optional<QByteArray> SerialPort::answer(const GatewayRequest& request,
                                             const QByteArray& message) {
    const QByteArray refusal = NOT_ACCEPTABLE.bytes() + request.tail;
    const Decoder fn = request.decoderName ? decoder(*request.decoderName) : nullptr;
    if (!fn) {
        ErrorLog::infoLog(
            "no  method_name is " +
            (request.decoderName
                 ? printable(*request.decoderName)
                 : "<request code 0x" + hex(QByteArray(1, static_cast<char>(request.code))) + ">"));
        return refusal;
    }
    const DecodeResult result = (this->*fn)(request.payload);
    std::string error;
    if (request.isPost()) {
        if (!result.isAccepted()) {
            ErrorLog::infoLog(" NOT_ACCEPTABLE parse data error:" + hex(message));
            return refusal;
        }
        if (result.kind == DecodeResult::Kind::Downlink || request.uri == "o2") {
            const std::optional<std::string> machex = config_.text("DEFAULT", "machex");
            if (!machex) {
                OSTREL_ERROR("configuration key machex of section DEFAULT is missing");
                return refusal;
            }
            const std::optional<QByteArray> form = telemetryRelayForm(message, *machex);
            if (!form) {
                OSTREL_ERROR(
                    "telemetry not relayed: machex \"" + printable(*machex) +
                    "\" is not 12 characters or the report is not 52 bytes: " + hex(message));
                return refusal;
            }
            if (!relay(*form, &error)) {
                OSTREL_ERROR(error);
                return refusal;
            }
        }
        if (result.kind == DecodeResult::Kind::Downlink)
            return CONTENT.bytes() + request.tail + result.downlink;
        return CHANGED.bytes() + request.tail;
    }
    if (!result.isAccepted()) return refusal;
    if (!relay(message, &error)) {
        OSTREL_ERROR(error);
        return refusal;
    }
    return CREATED.bytes() + request.tail;
}

bool SerialPort::relay(const QByteArray& message, std::string* error) {
    std::string why;
    try {
        if (relay_ && relay_(message, &why)) return true;
        if (why.empty()) why = "relay sender not started for " + hex(message);
    } catch (...) {
        why = "relay sender not started: " + ErrorLog::describe(std::current_exception());
    }
    if (error) *error = why;
    return false;
}

void SerialPort::send_data(const QByteArray& bytes) {
    try {
        std::string error;
        if (!device_) {
            OSTREL_ERROR("serial write of " + hex(bytes) + " failed: no open device");
            return;
        }
        if (!device_->write(bytes, &error)) {
            portLost("serial write of " + hex(bytes) + " failed: " + error);
            return;
        }
        traffic_.write("out:" + hex(bytes));
    } catch (...) {
        OSTREL_LOG_CAUGHT("serial write of " + hex(bytes) + " failed");
    }
}

DecodeResult SerialPort::post_o2(const QByteArray& payload) {
    if (payload.size() != TELEMETRY_PAYLOAD_SIZE) {
        ErrorLog::infoLog("the O2 length is not right ...");
        return DecodeResult::refused();
    }
    Record record;
    std::string error;
    if (!TelemetryDecoder::decode(payload, record, &error)) {
        OSTREL_ERROR(error);
        return DecodeResult::refused();
    }
    const std::string product = record.get("product_id").asText();
    data_.put(std::move(record));
    std::optional<QByteArray> downlink;
    try {
        if (downlink_) downlink = downlink_(product);
    } catch (...) {
        OSTREL_LOG_CAUGHT("downlink for " + product + " not built");
    }
    if (!downlink || downlink->isEmpty()) return DecodeResult::accepted();
    return DecodeResult::withDownlink(*downlink);
}

DecodeResult SerialPort::putParameter(uint8_t code, const char* uri, const QByteArray& payload) {
    const ParameterDecoder::Member* member = ParameterDecoder::member(code, uri);
    Record record;
    std::string error;
    if (!member) {
        OSTREL_ERROR(std::string("no parameter layout for ") + uri);
        return DecodeResult::refused();
    }
    if (!ParameterDecoder::decode(*member, payload, record, &error)) {
        OSTREL_ERROR(error);
        return DecodeResult::refused();
    }
    data_.put(std::move(record));
    return DecodeResult::accepted();
}

#define OSTREL_PUT_DECODER(uri, ...)                                \
    DecodeResult SerialPort::put_##uri(const QByteArray& payload) { \
        return putParameter(CODE_PUT, #uri, payload);               \
    }
#define OSTREL_POST_DECODER(uri, ...)                                \
    DecodeResult SerialPort::post_##uri(const QByteArray& payload) { \
        return putParameter(CODE_POST, #uri, payload);               \
    }
#define OSTREL_NO_DECODER(...)
OSTREL_PARAMETERS(OSTREL_PUT_DECODER, OSTREL_POST_DECODER, OSTREL_NO_DECODER)
#undef OSTREL_NO_DECODER
#undef OSTREL_POST_DECODER
#undef OSTREL_PUT_DECODER

SerialPort::Decoder SerialPort::decoder(const std::string& name) {
#define OSTREL_PUT_DECODER(uri, ...) {"put_" #uri, &SerialPort::put_##uri},
#define OSTREL_POST_DECODER(uri, ...) {"post_" #uri, &SerialPort::post_##uri},
#define OSTREL_NO_DECODER(...)
    static const std::unordered_map<std::string, Decoder> table = {
        {"post_o2", &SerialPort::post_o2},
        OSTREL_PARAMETERS(OSTREL_PUT_DECODER, OSTREL_POST_DECODER, OSTREL_NO_DECODER)};
#undef OSTREL_NO_DECODER
#undef OSTREL_POST_DECODER
#undef OSTREL_PUT_DECODER
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ostrel
