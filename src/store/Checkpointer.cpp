#include "store/Checkpointer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ErrorLog.h"
#include "platform/FileSystem.h"
#include "store/ConnectionCache.h"
#include "store/DBUtil.h"

namespace ostrel {

namespace {

// Never destroyed: the thread may outlive static destruction at exit.
struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
    std::atomic<uint64_t> runs{0};
};

State& state() {
    static State* s = new State;
    return *s;
}

}  // namespace

bool Checkpointer::checkpointNow() {
    try {
        std::string error;
        const bool ok = ConnectionCache::checkpoint(DBUtil::databasePath(), &error);
        state().runs.fetch_add(1);
        if (!ok && !error.empty()) OSTREL_ERROR3(error);
        return ok;
    } catch (...) {
        OSTREL_LOG_CAUGHT3();
        return false;
    }
}

bool Checkpointer::start(int64_t intervalMillis) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.thread.joinable()) return true;
    s.stopping = false;
    try {
        s.thread = std::thread([intervalMillis] {
            platform::nameCurrentThread("checkpoint");
            State& st = state();
            std::unique_lock<std::mutex> lk(st.mutex);
            while (!st.stopping) {
                st.wake.wait_for(lk, std::chrono::milliseconds(intervalMillis));
                if (st.stopping) break;
                lk.unlock();
                checkpointNow();
                lk.lock();
            }
        });
        return true;
    } catch (...) {
        OSTREL_LOG_CAUGHT3("checkpoint thread not started");
        return false;
    }
}

void Checkpointer::stop() {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.thread.joinable()) s.thread.join();
    checkpointNow();
}

uint64_t Checkpointer::runs() { return state().runs.load(); }

}  // namespace ostrel
