#include "support/ScriptedSerialDevice.h"

#include <algorithm>

namespace ostrel::platform {

void ScriptedSerialDevice::feed(const QByteArray& chunk) {
    if (chunk.isEmpty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back({Step::Kind::Bytes, chunk, {}});
}

void ScriptedSerialDevice::failQuery(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back({Step::Kind::FailQuery, {}, error});
}

void ScriptedSerialDevice::failRead(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back({Step::Kind::FailRead, {}, error});
}

void ScriptedSerialDevice::vanish(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    vanished_ = error.empty() ? "device vanished" : error;
}

void ScriptedSerialDevice::setWriteFailure(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeFailure_ = error;
}

void ScriptedSerialDevice::setOpenFailure(const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFailure_ = error;
}

std::vector<QByteArray> ScriptedSerialDevice::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::vector<QByteArray> ScriptedSerialDevice::takeWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QByteArray> out;
    out.swap(written_);
    return out;
}

size_t ScriptedSerialDevice::pendingSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_.size();
}

int ScriptedSerialDevice::queries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}

bool ScriptedSerialDevice::open(const std::string& name, int baudrate, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openFailure_.empty()) {
        if (error) *error = "cannot open serial port " + name + ": " + openFailure_;
        return false;
    }
    if (baudrate <= 0) {
        if (error) *error = "invalid bit rate " + std::to_string(baudrate);
        return false;
    }
    return true;
}

int64_t ScriptedSerialDevice::bytesWaiting(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queries_;
    if (!vanished_.empty()) {
        if (error) *error = vanished_;
        return -1;
    }
    if (steps_.empty()) return 0;
    Step& s = steps_.front();
    if (s.kind == Step::Kind::FailQuery) {
        if (error) *error = s.error;
        steps_.pop_front();
        return -1;
    }
    // A failing read shows as one waiting byte, as a line that breaks mid-read does.
    return s.kind == Step::Kind::Bytes ? s.bytes.size() : 1;
}

bool ScriptedSerialDevice::read(int64_t maxBytes, QByteArray& out, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    if (!vanished_.empty()) {
        if (error) *error = vanished_;
        return false;
    }
    if (steps_.empty() || maxBytes <= 0) return true;
    Step& s = steps_.front();
    if (s.kind == Step::Kind::FailRead) {
        if (error) *error = s.error;
        steps_.pop_front();
        return false;
    }
    if (s.kind != Step::Kind::Bytes) return true;
    out = s.bytes.left(static_cast<int>(std::min<int64_t>(maxBytes, s.bytes.size())));
    s.bytes.remove(0, out.size());
    if (s.bytes.isEmpty()) steps_.pop_front();
    return true;
}

bool ScriptedSerialDevice::write(const QByteArray& bytes, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!vanished_.empty()) {
        if (error) *error = vanished_;
        return false;
    }
    if (!writeFailure_.empty()) {
        if (error) *error = writeFailure_;
        return false;
    }
    written_.push_back(bytes);
    return true;
}

}  // namespace ostrel::platform
