#pragma once
// Bounded polling for tests that watch other processes: no wait without a deadline.
// Threading: any thread.

#include <chrono>
#include <thread>

namespace ostrel::test {

// Calls `pred` every `stepMs` until it holds (true) or `timeoutMs` passed (false).
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs, int stepMs = 100) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

}  // namespace ostrel::test
