#include "link/LinkState.h"

#include <mutex>

namespace ostrel {

namespace {
std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}
LinkStatus& state() {
    static LinkStatus s;
    return s;
}
}  // namespace

LinkStatus linkStatus() {
    std::lock_guard<std::mutex> lock(stateMutex());
    return state();
}

void setLinkStatus(const LinkStatus& status) {
    std::lock_guard<std::mutex> lock(stateMutex());
    state() = status;
}

void noteByteReceived(std::int64_t nowSeconds) {
    std::lock_guard<std::mutex> lock(stateMutex());
    state().lastByteAt = nowSeconds;
}

void notePortOpened() {
    std::lock_guard<std::mutex> lock(stateMutex());
    state().portOpen = true;
    state().lostSince = 0;
}

void notePortLost(std::int64_t nowSeconds) {
    std::lock_guard<std::mutex> lock(stateMutex());
    LinkStatus& s = state();
    // A port that never opened, or that was lost earlier, keeps the first time of loss.
    if (s.portOpen || s.lostSince == 0) s.lostSince = nowSeconds;
    s.portOpen = false;
}

}  // namespace ostrel
