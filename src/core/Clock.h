#pragma once
// Wall clock and sleeps behind one seam so tests need not wait real time.
// Threading: any thread; install a test clock before starting threads.

#include <chrono>
#include <cstdint>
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

}  // namespace ostrel
