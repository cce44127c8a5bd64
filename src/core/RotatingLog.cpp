#include "core/RotatingLog.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/Clock.h"

namespace ostrel {

namespace fs = std::filesystem;

RotatingLog::~RotatingLog() { close(); }

int64_t RotatingLog::unitSeconds(const std::string& unit) {
    if (unit.size() != 1) return 0;
    switch (std::toupper(static_cast<unsigned char>(unit[0]))) {
        case 'S':
            return 1;
        case 'M':
            return 60;
        case 'H':
            return 3600;
        case 'D':
            return 86400;
        default:
            return 0;
    }
}

bool RotatingLog::open(const std::string& path, const std::string& unit, int64_t interval,
                       Style style, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    int64_t unitSec = unitSeconds(unit);
    if (unitSec == 0) return fail("unknown log rotation unit '" + unit + "'");
    if (interval < 1) return fail("log rotation interval must be at least 1");

    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path(), ec);
        if (ec) return fail("cannot create log folder " + p.parent_path().string() + ": " + ec.message());
    }
    int64_t nowSec = Clock::instance().nowSeconds();
    int64_t start = nowSec;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) start = static_cast<int64_t>(st.st_mtime);

    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return fail("cannot open log file " + path);
    if (file_) std::fclose(file_);
    file_ = f;
    reopenPending_ = false;
    path_ = path;
    style_ = style;
    periodSec_ = unitSec * interval;
    periodEnd_ = start + periodSec_;
    return true;
}

bool RotatingLog::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

void RotatingLog::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    reopenPending_ = false;
}

int64_t RotatingLog::periodEndSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return periodEnd_;
}

void RotatingLog::rotateLocked(int64_t nowSec) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    time_t periodStart = static_cast<time_t>(periodEnd_ - periodSec_);
    struct tm tmv {};
    localtime_r(&periodStart, &tmv);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &tmv);
    std::string rotated = path_ + "." + date;
    std::error_code ec;
    fs::remove(rotated, ec);
    fs::rename(path_, rotated, ec);
    file_ = std::fopen(path_.c_str(), "a");
    reopenPending_ = file_ == nullptr;
    periodEnd_ = nowSec + periodSec_;
}

std::string RotatingLog::formatLine(int64_t nowMs, const std::string& message) const {
    time_t sec = static_cast<time_t>(nowMs / 1000);
    struct tm tmv {};
    localtime_r(&sec, &tmv);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    std::string line(stamp);
    if (style_ == Style::Traffic) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ",%03d", static_cast<int>(nowMs % 1000));
        line += ms;
        line += " ==== ";
    } else {
        line += " - ";
    }
    // One entry is one line: line breaks that outside data (cloud replies,
    // library texts) bring along are written as their escapes.
    for (char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    return line;
}

void RotatingLog::writeLocked(int64_t nowMs, const std::string& message) {
    // Never opened, or closed: nothing is written, rotated or reopened.
    if (!file_ && !reopenPending_) return;
    int64_t nowSec = nowMs / 1000;
    if (nowSec >= periodEnd_ && periodSec_ > 0) rotateLocked(nowSec);
    // A new file that could not be opened at the rotation is tried again with
    // every entry, so one failed open loses entries, not the rest of the period.
    if (!file_ && reopenPending_) {
        file_ = std::fopen(path_.c_str(), "a");
        reopenPending_ = file_ == nullptr;
    }
    if (!file_) return;
    std::string line = formatLine(nowMs, message);
    // One fwrite per line plus a flush keeps entries whole and visible to readers.
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) std::fflush(file_);
}

void RotatingLog::write(const std::string& message) {
    int64_t nowMs = Clock::instance().nowMillis();
    std::lock_guard<std::mutex> lock(mutex_);
    writeLocked(nowMs, message);
}

void RotatingLog::writeAll(std::initializer_list<std::string> messages) {
    int64_t nowMs = Clock::instance().nowMillis();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& m : messages) writeLocked(nowMs, m);
}

}  // namespace ostrel
