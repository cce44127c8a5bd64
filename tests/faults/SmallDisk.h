#pragma once
// A small tmpfs mounted for one test (root or CAP_SYS_ADMIN), that can be
// filled to the last block and emptied again; unmounted (lazily) with the object.
// Threading: the test's thread only.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace ostrel::test {

class SmallDisk {
public:
    // Mounts a tmpfs of `size` ("8m") on the existing folder `at`.
    SmallDisk(const std::string& at, const char* size) : mount_(at) {
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return mount_; }
    // Fills what is left with one file.
    void fill() {
        std::ofstream out(mount_ + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    void unfill() { std::filesystem::remove(mount_ + "/filler"); }

private:
    std::string mount_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace ostrel::test
