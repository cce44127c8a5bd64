#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ostrel::test {

namespace {
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Pty::Pty() {
    termios raw{};
    cfmakeraw(&raw);
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        master_ = -1;
        return;
    }
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Only the code under test holds the slave side.
    ::close(slave);
}

Pty::~Pty() { closeMaster(); }

void Pty::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

bool Pty::write(const QByteArray& bytes) {
    if (master_ < 0) return false;
    int done = 0;
    const int64_t deadline = nowMs() + 2000;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (nowMs() > deadline) return false;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

QByteArray Pty::read(int count, int timeoutMs) {
    QByteArray out;
    if (master_ < 0) return out;
    const int64_t deadline = nowMs() + timeoutMs;
    while (out.size() < count) {
        const int64_t left = deadline - nowMs();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r <= 0) continue;
        if (!(p.revents & POLLIN)) {
            // No slave open: nothing can arrive; do not spin.
            ::poll(nullptr, 0, 10);
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<int>(n));
    }
    return out;
}

QByteArray Pty::drain(int quietMs, int timeoutMs) {
    QByteArray out;
    const int64_t deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
        QByteArray more = read(1, quietMs);
        if (more.isEmpty()) break;
        out.append(more);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, static_cast<int>(n));
    }
    return out;
}

bool Pty::waitForPeer(int timeoutMs) {
    const int64_t deadline = nowMs() + timeoutMs;
    while (master_ >= 0) {
        pollfd p{master_, 0, 0};
        ::poll(&p, 1, 0);
        if (!(p.revents & POLLHUP)) return true;
        if (nowMs() > deadline) return false;
        ::poll(nullptr, 0, 10);
    }
    return false;
}

}  // namespace ostrel::test
