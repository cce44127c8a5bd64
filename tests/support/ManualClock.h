#pragma once
// A test clock. Threading: any thread.

#include <atomic>
#include <cstdint>

#include "core/Clock.h"

namespace ostrel {

// A clock that only moves when told; sleeps advance it instantly.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t startMillis) : now_(startMillis) {}
    int64_t nowMillis() const override { return now_.load(); }
    void sleepMillis(int64_t ms) const override { now_ += ms; }
    void advanceMillis(int64_t ms) { now_ += ms; }
    void setMillis(int64_t ms) { now_ = ms; }

private:
    mutable std::atomic<int64_t> now_;
};

}  // namespace ostrel
