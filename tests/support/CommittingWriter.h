#pragma once
// A writer on its own thread that stores one his_data row per transaction, as
// the processing thread does, and counts what it committed: row i carries cnt i.
// Threading: start/stop and committed() from the test thread.

#include <atomic>
#include <string>
#include <thread>

namespace ostrel::test {

class CommittingWriter {
public:
    explicit CommittingWriter(std::string dbPath) : path_(std::move(dbPath)) {}
    ~CommittingWriter() { stop(); }

    void start();
    void stop();
    // Rows committed so far (rows 0 .. committed()-1 are on disk).
    long long committed() const { return committed_; }
    // Waits (bounded, 30 s) until at least `rows` are committed; false on time-out or failure.
    bool waitFor(long long rows) const;
    // The first failure of the writer, empty while none.
    std::string failure() const;

private:
    void run();

    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> committed_{0};
    std::atomic<bool> failed_{false};
    std::string failure_;
};

}  // namespace ostrel::test
