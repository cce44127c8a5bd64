#pragma once
// A serial device that plays a script: chunks of incoming bytes, failing
// queries, a line that vanishes; it records what is written. For tests and
// tools that need failures a real line cannot be made to show on demand.
// Threading: any thread; every call holds the device's own lock.

#include <deque>
#include <mutex>
#include <vector>

#include "platform/SerialDevice.h"

namespace ostrel::platform {

class ScriptedSerialDevice : public SerialDevice {
public:
    // Script steps, taken in order by the count queries.
    void feed(const QByteArray& chunk);  // becomes readable as one chunk
    void failQuery(const std::string& error = "scripted query failure");
    void failRead(const std::string& error = "scripted read failure");  // next read fails
    void vanish(const std::string& error = "device vanished");          // everything fails from now
    void setWriteFailure(const std::string& error);  // empty text: writes succeed again
    void setOpenFailure(const std::string& error);

    std::vector<QByteArray> written() const;
    std::vector<QByteArray> takeWritten();
    size_t pendingSteps() const;
    int queries() const;

    bool open(const std::string& name, int baudrate, std::string* error) override;
    int64_t bytesWaiting(std::string* error) override;
    bool read(int64_t maxBytes, QByteArray& out, std::string* error) override;
    bool write(const QByteArray& bytes, std::string* error) override;

private:
    struct Step {
        enum class Kind { Bytes, FailQuery, FailRead } kind;
        QByteArray bytes;
        std::string error;
    };

    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<QByteArray> written_;
    std::string vanished_;
    std::string writeFailure_;
    std::string openFailure_;
    int queries_ = 0;
};

}  // namespace ostrel::platform
