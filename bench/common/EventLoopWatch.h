#pragma once
// How long the calling thread's event loop goes unserved: a 1 ms timer notes
// the longest gap between its ticks from construction until stop().
// Threading: the thread whose event loop is watched.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace ostrel::bench {

class EventLoopWatch {
public:
    EventLoopWatch() {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
        tick_.start(1);
    }
    // Stops the timer; the gap up to now counts too.
    void stop() {
        tick_.stop();
        note();
    }
    // The longest gap in milliseconds.
    double longestWaitMs() const { return longest_; }

private:
    void note() {
        const qint64 t = clock_.nsecsElapsed();
        longest_ = std::max(longest_, static_cast<double>(t - last_) / 1e6);
        last_ = t;
    }

    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longest_ = 0;
    QTimer tick_;
};

}  // namespace ostrel::bench
