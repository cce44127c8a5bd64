#pragma once
// Reports the processing thread could not store because the disk was full:
// kept in memory (bounded; the oldest go first when it overflows) and handled
// again in arrival order once the store can write, so a full disk delays the
// history instead of losing it. A report's writes form one transaction, so a
// kept report left nothing behind and sent nothing; handling it again is its
// first complete handling.
// Threading: the processing thread only.

#include <cstdint>
#include <deque>
#include <functional>

#include "core/Value.h"

namespace ostrel {

class StoreRetry {
public:
    static constexpr size_t maxKept = 2000;
    // Seconds between attempts while the disk stays full.
    static constexpr int64_t retrySeconds = 5;

    using Dispatch = std::function<void(Record)>;

    // Handles `record`; keeps it when one of its writes failed for a full disk.
    void handle(Record record, const Dispatch& dispatch, int64_t nowSeconds);
    // Handles the kept reports again, oldest first, when an attempt is due
    // (retrySeconds since the last, or at once once a store write succeeded);
    // stops at the first that fails again.
    void retryDue(const Dispatch& dispatch, int64_t nowSeconds);

    size_t kept() const { return kept_.size(); }

private:
    // True when dispatching `record` hit a full disk.
    static bool hitFullDisk(const Record& record, const Dispatch& dispatch);
    void keep(Record record, int64_t nowSeconds);

    std::deque<Record> kept_;
    int64_t lastAttempt_ = 0;
    int64_t lastDropLog_ = INT64_MIN / 2;
    uint64_t dropped_ = 0;
    uint64_t keptInAll_ = 0;
};

}  // namespace ostrel
