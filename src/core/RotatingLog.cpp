#include "core/RotatingLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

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
        if (ec)
            return fail("cannot create log folder " + p.parent_path().string() + ": " +
                        ec.message());
    }
    int64_t nowSec = Clock::instance().nowSeconds();
    int64_t start = nowSec;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) start = static_cast<int64_t>(st.st_mtime);

    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_ = path;
    if (!openFileLocked()) return fail("cannot open log file " + path);
    reopenPending_ = false;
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

void RotatingLog::setLimits(int64_t maxFileBytes, int64_t maxFolderBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxFileBytes_ = maxFileBytes > 0 ? maxFileBytes : 0;
    maxFolderBytes_ = maxFolderBytes > 0 ? maxFolderBytes : 0;
}

bool RotatingLog::openFileLocked() {
    file_ = std::fopen(path_.c_str(), "a");
    if (!file_) return false;
    struct stat st {};
    if (::fstat(fileno(file_), &st) == 0) {
        size_ = static_cast<int64_t>(st.st_size);
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
    } else {
        size_ = 0;
        device_ = inode_ = 0;
    }
    return true;
}

void RotatingLog::followPathLocked() {
    if (!file_) return;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device_ &&
        static_cast<uint64_t>(st.st_ino) == inode_)
        return;
    // Deleted (writing on would free nothing and show nothing) or replaced.
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    fs::create_directories(fs::path(path_).parent_path(), ec);
    reopenPending_ = !openFileLocked();
}

static std::string localDate(int64_t sec) {
    time_t t = static_cast<time_t>(sec);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &tmv);
    return date;
}

void RotatingLog::replaceFileLocked(const std::string& rotated) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    fs::remove(rotated, ec);
    fs::rename(path_, rotated, ec);
    reopenPending_ = !openFileLocked();
    trimFolderLocked();
}

void RotatingLog::rotateLocked(int64_t nowSec) {
    replaceFileLocked(path_ + "." + localDate(periodEnd_ - periodSec_));
    periodEnd_ = nowSec + periodSec_;
}

void RotatingLog::rotateBySizeLocked(int64_t nowSec) {
    // One past the highest number of the day, so the numbers keep their order
    // after the oldest files were trimmed.
    const std::string stem = fs::path(path_).filename().string() + "." + localDate(nowSec) + ".";
    long n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(path_).parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, stem.size(), stem) != 0) continue;
        char* endp = nullptr;
        const long k = std::strtol(name.c_str() + stem.size(), &endp, 10);
        if (endp && *endp == '\0' && k > n) n = k;
    }
    replaceFileLocked(path_ + "." + localDate(nowSec) + "." + std::to_string(n + 1));
}

void RotatingLog::trimFolderLocked() {
    if (maxFolderBytes_ <= 0) return;
    const fs::path folder = fs::path(path_).parent_path();
    struct Entry {
        fs::path path;
        int64_t size;
        fs::file_time_type time;
    };
    std::vector<Entry> rotated;
    int64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const int64_t size = static_cast<int64_t>(it->file_size(ec));
        if (ec) continue;
        total += size;
        // Rotated files of the folder's logs: NAME.log.DATE[.N].
        const std::string name = it->path().filename().string();
        const size_t log = name.find(".log.");
        if (log == std::string::npos || log == 0) continue;
        rotated.push_back({it->path(), size, it->last_write_time(ec)});
    }
    if (total <= maxFolderBytes_) return;
    std::sort(rotated.begin(), rotated.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    for (const Entry& e : rotated) {
        if (total <= maxFolderBytes_) break;
        if (fs::remove(e.path, ec)) total -= e.size;
    }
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
    if (!file_ && reopenPending_) reopenPending_ = !openFileLocked();
    followPathLocked();
    if (!file_) return;
    std::string line = formatLine(nowMs, message);
    if (maxFileBytes_ > 0 && size_ > 0 &&
        size_ + static_cast<int64_t>(line.size()) > maxFileBytes_) {
        rotateBySizeLocked(nowSec);
        if (!file_) return;
    }
    // One fwrite per line plus a flush keeps entries whole and visible to readers.
    const size_t written = std::fwrite(line.data(), 1, line.size(), file_);
    size_ += static_cast<int64_t>(written);
    if (written == line.size())
        std::fflush(file_);
    else
        std::clearerr(file_);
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
