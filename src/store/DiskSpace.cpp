#include "store/DiskSpace.h"

#include <atomic>
#include <chrono>

namespace ostrel {

namespace {
std::atomic<bool> g_full{false};
std::atomic<int64_t> g_lastLogMs{INT64_MIN / 2};
thread_local uint64_t t_failures = 0;

int64_t steadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

bool storeDiskFull() { return g_full.load(std::memory_order_relaxed); }

uint64_t storeDiskFullFailuresOnThisThread() { return t_failures; }

namespace diskspace {

void noteFull() {
    ++t_failures;
    g_full.store(true, std::memory_order_relaxed);
}

void noteWritten() {
    if (g_full.load(std::memory_order_relaxed)) g_full.store(false, std::memory_order_relaxed);
}

bool logDue() {
    const int64_t now = steadyMillis();
    int64_t last = g_lastLogMs.load();
    while (now - last >= 60000) {
        if (g_lastLogMs.compare_exchange_weak(last, now)) return true;
    }
    return false;
}

}  // namespace diskspace
}  // namespace ostrel
