// The gateway link under libFuzzer: arbitrary bytes, cut into reads, go through
// the receive step, classification, dispatch, every decoder and the reply; the
// same bytes also go straight into each decoder. Besides not crashing, the
// invariants below must hold for any input.
//
// Input: repeated [control byte][chunk]. The control byte's low 6 bits plus
// one give the chunk length; bit 6 queues a gateway command (alarm = chunk[0]
// % 6, so invalid values are tried too); bit 7 lets 3 seconds pass.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/Clock.h"
#include "core/Config.h"
#include "core/RotatingLog.h"
#include "link/GatewayProtocol.h"
#include "link/GatewayRequest.h"
#include "link/ParameterDecoder.h"
#include "link/ReceiveBuffer.h"
#include "link/SerialPort.h"
#include "link/TelemetryDecoder.h"
#include "support/ManualClock.h"
#include "support/ScriptedSerialDevice.h"

using namespace ostrel;

#define CHECK(cond)                  \
    do {                             \
        if (!(cond)) fail(__LINE__); \
    } while (0)

namespace {
std::shared_ptr<ManualClock> g_clock;

void fail(int line) {
    std::fprintf(stderr, "invariant at line %d broken\n", line);
    std::abort();
}

void decodeDirectly(const QByteArray& bytes) {
    Record r;
    std::string error;
    const bool telemetry = TelemetryDecoder::decode(bytes, r, &error);
    CHECK(telemetry == (bytes.size() == gateway::TELEMETRY_PAYLOAD_SIZE));
    if (telemetry)
        CHECK(r.get("uri") == Value("o2") && r.get("product_id").asText().rfind("20", 0) == 0);
    size_t count = 0;
    const ParameterDecoder::Member* members = ParameterDecoder::members(&count);
    for (size_t i = 0; i < count; ++i) {
        Record p;
        const bool ok = ParameterDecoder::decode(members[i], bytes, p, &error);
        CHECK(ok == (bytes.size() >= ParameterDecoder::minimumSize(members[i])));
        if (ok) CHECK(p.size() == 4 && !p.get("val").isNull() && p.get("col_info").isList());
    }
    std::string request;
    if (auto parsed = GatewayRequest::parse(bytes, &error)) {
        CHECK(parsed->tail.size() <= 7 && parsed->messageId.size() == 2);
        CHECK(parsed->payload.size() == bytes.size() - (gateway::byteAt(bytes, 4) == 0xB3 ? 9 : 8));
    }
    gateway::decodeUtf8Lossy(bytes);
    gateway::classify(bytes);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_clock = std::make_shared<ManualClock>(1700000000000);
    Clock::install(g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    decodeDirectly(input);

    Config config;
    config.parse(
        "[DEFAULT]\nmachex = 00e04c6812ab\nlora_version = \"\"\n[DATA]\n"
        "lora_check_result = -1\nmode = 0\n[SERVER]\nserial_port = fuzz\n");
    RecordQueue dataQueue, commandQueue;
    RotatingLog traffic;  // not opened: entries are dropped
    auto device = std::make_unique<platform::ScriptedSerialDevice>();
    platform::ScriptedSerialDevice* line = device.get();
    SerialPort port(config, dataQueue, commandQueue, traffic, std::move(device));
    size_t relayed = 0;
    port.setRelayStarter([&](const QByteArray& m, std::string*) {
        CHECK(!m.isEmpty());
        ++relayed;
        return true;
    });
    // A pending change whenever the device number is odd.
    port.setDownlinkSource([](const std::string& productId) -> std::optional<QByteArray> {
        if (productId.empty() || (productId.back() - '0') % 2 == 0) return std::nullopt;
        return QByteArray("s0\0\0\x02\x58", 6);
    });

    size_t pos = 0;
    while (pos < size) {
        const uint8_t control = data[pos++];
        const size_t len = std::min<size_t>((control & 0x3F) + 1, size - pos);
        const QByteArray chunk(reinterpret_cast<const char*>(data + pos), static_cast<int>(len));
        pos += len;
        if ((control & 0x40) && len > 0)
            commandQueue.put(Record{{"alarm", static_cast<int>(data[pos - len] % 6)}});
        if (control & 0x80) g_clock->advanceMillis(3000);

        line->feed(chunk);
        const size_t queuedBefore = dataQueue.size();
        const size_t writtenBefore = line->written().size();
        const SerialPort::PollResult result = port.pollOnce();
        // At most one record and one reply per poll; what follows the message a
        // poll took waits in the buffer, which never passes its capacity.
        CHECK(dataQueue.size() <= queuedBefore + 1);
        CHECK(line->written().size() <= writtenBefore + 1);  // one reply at most
        CHECK(port.receiveBuffer().size() <= static_cast<size_t>(ReceiveBuffer::capacity));
        const std::vector<QByteArray> written = line->written();
        for (size_t i = writtenBefore; i < written.size(); ++i) {
            const QByteArray& m = written[i];
            if (result == SerialPort::PollResult::Idle) {
                // Nothing was read (an empty chunk): the command step ran instead.
                CHECK(m.size() >= 8 && gateway::byteAt(m, 0) == 0x40 &&
                      gateway::byteAt(m, 1) == 0x03);
            } else {
                CHECK(result == SerialPort::PollResult::Replied);
                CHECK(m.size() >= 5 && gateway::byteAt(m, 0) == 0x60);
                CHECK(m.size() <= 9 || gateway::byteAt(m, 1) == 0x45);
            }
        }
        // An idle poll may send a command (and a re-send).
        port.pollOnce();
        for (const QByteArray& m : line->takeWritten())
            CHECK(gateway::byteAt(m, 0) == 0x60 ||
                  (gateway::byteAt(m, 0) == 0x40 && m.size() >= 8));
        CHECK(port.commands().nextMessageId() != 0);
    }
    (void)relayed;
    return 0;
}
