#include "processing/StoreRetry.h"

#include "core/ErrorLog.h"
#include "store/DiskSpace.h"

namespace ostrel {

bool StoreRetry::hitFullDisk(const Record& record, const Dispatch& dispatch) {
    const uint64_t before = storeDiskFullFailuresOnThisThread();
    dispatch(record);
    return storeDiskFullFailuresOnThisThread() != before;
}

void StoreRetry::keep(Record record, int64_t nowSeconds) {
    if (kept_.empty() && keptInAll_ == 0)
        OSTREL_ERROR("the database's disk is full: reports are kept in memory (at most " +
                     std::to_string(maxKept) + ") and stored once it can write again");
    ++keptInAll_;
    kept_.push_back(std::move(record));
    if (kept_.size() <= maxKept) return;
    kept_.pop_front();
    ++dropped_;
    if (nowSeconds - lastDropLog_ >= 60) {
        lastDropLog_ = nowSeconds;
        OSTREL_ERROR("the database's disk is still full: " + std::to_string(dropped_) +
                     " kept reports dropped so far, the oldest first");
    }
}

void StoreRetry::handle(Record record, const Dispatch& dispatch, int64_t nowSeconds) {
    if (hitFullDisk(record, dispatch)) {
        if (kept_.empty()) lastAttempt_ = nowSeconds;
        keep(std::move(record), nowSeconds);
    }
}

void StoreRetry::retryDue(const Dispatch& dispatch, int64_t nowSeconds) {
    if (kept_.empty()) return;
    if (nowSeconds < lastAttempt_) lastAttempt_ = nowSeconds;
    if (storeDiskFull() && nowSeconds - lastAttempt_ < retrySeconds) return;
    lastAttempt_ = nowSeconds;
    while (!kept_.empty()) {
        if (hitFullDisk(kept_.front(), dispatch)) return;
        kept_.pop_front();
    }
    OSTREL_ERROR("the database can write again: " + std::to_string(keptInAll_) +
                 " kept reports handled" +
                 (dropped_ ? ", " + std::to_string(dropped_) + " of them had been dropped" : ""));
    keptInAll_ = 0;
    dropped_ = 0;
}

}  // namespace ostrel
