#include "platform/FileSystem.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/ErrorText.h"

namespace ostrel::platform {

namespace {

// Writes all of `data` to `fd`, resuming after signals; 0 or the errno of the failed write.
int writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
#ifdef STATX_INO
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO, &sx) == 0) {
        if ((sx.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO) ||
            !S_ISREG(sx.stx_mode))
            return std::nullopt;
        return FileIdentity{static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                            static_cast<uint64_t>(sx.stx_ino)};
    }
    if (errno != ENOSYS) return std::nullopt;
#endif
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool writeFileAtomically(const std::string& path, const std::string& data, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string tmp = path + ".tmp";
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (st.st_mode & 0222) == 0)
        return fail("cannot write " + path + ": " + errorText(EACCES));
    // A leftover temporary file from an interrupted write-back is discarded.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot write " + tmp + ": " + errorText(errno));
    if (const int writeErrno = writeAll(fd, data); writeErrno != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp + ": " + errorText(writeErrno));
    }
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string why = errorText(errno);
        ::unlink(tmp.c_str());
        return fail("cannot flush " + tmp + ": " + why);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = errorText(errno);
        ::unlink(tmp.c_str());
        return fail("cannot replace " + path + ": " + why);
    }
    return true;
}

std::string executablePath(const char* fallback) {
#ifdef __linux__
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
#endif
    return fallback && *fallback ? fallback : ".";
}

void nameCurrentThread(const std::string& name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    (void)name;
#endif
}

}  // namespace ostrel::platform
