#include "ImmutableFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel::test {

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return;
    }
    mode_ = st.st_mode & 07777;
    if (::geteuid() == 0) {
        // Mode bits do not stop root; the immutable attribute does.
        immutable_ = setImmutable(true);
        ok_ = immutable_;
        how_ = "immutable attribute";
        return;
    }
    ok_ = ::chmod(path_.c_str(), 0444) == 0;
    if (!ok_) error_ = path_ + ": " + std::strerror(errno);
    how_ = "mode 0444";
}

ImmutableFile::~ImmutableFile() {
    if (immutable_)
        setImmutable(false);
    else if (ok_)
        ::chmod(path_.c_str(), mode_);
}

bool ImmutableFile::setImmutable(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done) error_ = path_ + ": the immutable attribute cannot be set: " + std::strerror(errno);
    ::close(fd);
    return done;
}

}  // namespace ostrel::test
