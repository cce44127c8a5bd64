#pragma once
// The gateway's end of the serial line: the master side of a pseudo-terminal
// in raw mode, the slave path for the PC, an optional symlink to it.
// Threading: one thread.

#include <string>

namespace ostrel::sim {

class SimLine {
public:
    SimLine() = default;
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    bool open(std::string& error);
    // Points `path` at the device; an existing symlink is replaced, any other
    // file is left alone (failure).
    bool link(const std::string& path, std::string& error);
    void close();

    const std::string& devicePath() const { return device_; }
    int fd() const { return master_; }
    // Whether a process holds the device open.
    bool peerConnected() const;
    // Waits up to `timeoutMs` for bytes; appends what came. False when none.
    bool read(std::string& into, int timeoutMs);
    // Writes the whole message or nothing that matters (a full line drops it).
    bool write(const std::string& bytes, std::string& error);

private:
    int master_ = -1;
    std::string device_;
    std::string link_;
};

}  // namespace ostrel::sim
