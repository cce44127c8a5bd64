#include "SimLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace ostrel::sim {

SimLine::~SimLine() { close(); }

bool SimLine::open(std::string& error) {
    termios raw{};
    cfmakeraw(&raw);
    int slave = -1;
    char name[PATH_MAX] = {};
    if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        master_ = -1;
        return false;
    }
    device_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Without a slave holder the line shows when the PC opens and closes it.
    ::close(slave);
    return true;
}

bool SimLine::link(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = path + " exists and is not a symlink; not replaced";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(device_.c_str(), path.c_str()) != 0) {
        error = "symlink " + path + ": " + std::strerror(errno);
        return false;
    }
    link_ = path;
    return true;
}

void SimLine::close() {
    if (!link_.empty()) {
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && device_ == std::string(target, static_cast<size_t>(n)))
            ::unlink(link_.c_str());
        link_.clear();
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

bool SimLine::peerConnected() const {
    if (master_ < 0) return false;
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool SimLine::read(std::string& into, int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) {
        // A hung-up line reports at once; wait out the time so callers do not spin.
        if (p.revents & POLLHUP) ::poll(nullptr, 0, timeoutMs);
        return false;
    }
    char buf[4096];
    bool got = false;
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        into.append(buf, static_cast<size_t>(n));
        got = true;
    }
    return got;
}

bool SimLine::write(const std::string& bytes, std::string& error) {
    if (master_ < 0) {
        error = "line closed";
        return false;
    }
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = std::string("write: ") + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = "line full: the PC does not read";
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

}  // namespace ostrel::sim
