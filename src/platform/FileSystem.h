#pragma once
// File-system calls that differ per operating system.
// Threading: any thread; callers serialise writers of the same path.

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::platform {

// Replaces `path` with `data` so that a reader sees the old or the new content,
// never a mix: a temporary file beside it, flushed to disk, then renamed over
// it. The file's permission bits are kept; a file without write permission is
// left unchanged and refused, as Windows would.
bool writeFileAtomically(const std::string& path, const std::string& data, std::string* error);

// The device and inode of the regular file at `path`; none when there is no
// regular file there. Only these are asked for: on Linux a query of a file's
// change time makes its next write take a fine-grained time, and every
// fdatasync after such a write also writes the inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
std::optional<FileIdentity> regularFileIdentity(const std::string& path);

// The running program's own path, or `fallback` when the system cannot tell.
std::string executablePath(const char* fallback);

// Names the calling thread for debuggers and `top` (at most 15 characters are kept).
void nameCurrentThread(const std::string& name);

}  // namespace ostrel::platform
