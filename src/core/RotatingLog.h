#pragma once
// A text log file that rotates by time. The period is counted from the file's
// last modification when it is opened; a rotated file is named NAME.%Y%m%d
// after the local date at which the ended period began. It also rotates when
// an entry would take it past a size (NAME.%Y%m%d.N, the current date and the
// first free N), and after every rotation the oldest rotated files of the
// folder's logs go until the folder is within its total. A log file deleted or
// replaced while open is reopened at the next entry.
// Threading: any thread; one lock per file keeps lines whole.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

namespace ostrel {

class RotatingLog {
public:
    enum class Style {
        Error,    // "%Y-%m-%d %H:%M:%S - message"
        Traffic,  // "%Y-%m-%d %H:%M:%S,mmm ==== message"
    };

    RotatingLog() = default;
    ~RotatingLog();
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    static constexpr int64_t defaultMaxFileBytes = 10LL * 1024 * 1024;
    static constexpr int64_t defaultMaxFolderBytes = 500LL * 1024 * 1024;

    // Seconds per unit for "S", "M", "H", "D" (case ignored); 0 for anything else.
    static int64_t unitSeconds(const std::string& unit);

    // Creates the folder when missing and opens the file for appending.
    // Fails (returns false, `error` set) for an unknown unit, an interval
    // below 1 or a file that cannot be opened.
    bool open(const std::string& path, const std::string& unit, int64_t interval, Style style,
              std::string* error = nullptr);
    bool isOpen() const;
    void close();

    // Size at which the file rotates, and the most that the log folder's files
    // may take together (0: no limit). Rotated files of every log in the
    // folder count and go, oldest first; the open logs themselves stay.
    void setLimits(int64_t maxFileBytes, int64_t maxFolderBytes);

    // Writes one entry as one line (line breaks in `message` become "\n" and
    // "\r"); a failed write is dropped.
    void write(const std::string& message);
    // Writes several entries back to back under one hold of the lock.
    void writeAll(std::initializer_list<std::string> messages);

    const std::string& path() const { return path_; }
    int64_t periodEndSeconds() const;

private:
    void rotateLocked(int64_t nowSec);
    void rotateBySizeLocked(int64_t nowSec);
    // Renames the file to `rotated`, opens a new one and trims the folder.
    void replaceFileLocked(const std::string& rotated);
    void trimFolderLocked();
    // Opens path_ for appending and takes its identity and size.
    bool openFileLocked();
    // Reopens when the file at path_ is no longer the one written to.
    void followPathLocked();
    void writeLocked(int64_t nowMs, const std::string& message);
    std::string formatLine(int64_t nowMs, const std::string& message) const;

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_;
    Style style_ = Style::Error;
    int64_t periodSec_ = 0;
    int64_t periodEnd_ = 0;
    bool reopenPending_ = false;  // the rotation could not open the new file
    int64_t maxFileBytes_ = defaultMaxFileBytes;
    int64_t maxFolderBytes_ = defaultMaxFolderBytes;
    int64_t size_ = 0;  // bytes in the open file
    uint64_t device_ = 0, inode_ = 0;
};

}  // namespace ostrel
