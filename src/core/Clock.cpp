#include "core/Clock.h"

#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;
// Replaced clocks stay alive: a thread may still hold a reference to one.
std::vector<std::shared_ptr<Clock>> g_retired;
const Clock g_systemClock;
}  // namespace

int64_t Clock::nowMillis() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::sleepMillis(int64_t ms) const {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Clock& Clock::instance() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? *g_clock : g_systemClock;
}

void Clock::install(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_clock) g_retired.push_back(g_clock);
    g_clock = std::move(clock);
}

}  // namespace ostrel
