#pragma once
// Wall clock and sleeps behind one seam so tests need not wait real time.
// Threading: any thread; install a test clock before starting threads.

#include <chrono>
#include <cstdint>
#include <atomic>
#include <memory>

namespace ostrel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMillis() const;  // milliseconds since the Unix epoch
    virtual void sleepMillis(int64_t ms) const;
    int64_t nowSeconds() const { return nowMillis() / 1000; }

    // The process-wide clock; the default is the system clock.
    static const Clock& instance();
    // Replaces the process-wide clock (tests). Pass nullptr to restore the default.
    static void install(std::shared_ptr<Clock> clock);
};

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
