#pragma once
// Makes a file read-only in a way that also holds for root: the immutable
// attribute of the file system (as chattr +i sets it), or its mode bits when
// the process is not privileged. Undone by the destructor.
// Threading: one thread.

#include <string>

namespace ostrel::test {

class ImmutableFile {
public:
    explicit ImmutableFile(std::string path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // How the file was made read-only ("immutable attribute" or "mode 0444").
    const std::string& how() const { return how_; }

private:
    bool setImmutable(bool on);

    std::string path_;
    bool ok_ = false;
    bool immutable_ = false;
    unsigned mode_ = 0;
    std::string error_;
    std::string how_;
};

}  // namespace ostrel::test
