#pragma once
// Keeps data.db itself at most a minute behind its WAL: a passive checkpoint
// at a fixed interval on a thread of its own, and one more at a clean exit.
// A copy of data.db alone is then a usable backup, and a lost WAL loses at
// most the last interval.
// Threading: start() and stop() from one thread (start-up and exit).

#include <cstdint>

namespace ostrel {

class Checkpointer {
public:
    static constexpr int64_t defaultIntervalMillis = 60000;

    // Starts the thread (once); it checkpoints DBUtil::databasePath() every
    // `intervalMillis`. False (logged) when it cannot be started.
    static bool start(int64_t intervalMillis = defaultIntervalMillis);
    // Ends the thread and checkpoints once more on the calling thread.
    static void stop();
    // One passive checkpoint now; failures are logged. True when it ran.
    static bool checkpointNow();
    // Checkpoints run so far by the thread and checkpointNow (tests).
    static uint64_t runs();
};

}  // namespace ostrel
