#pragma once
// File-system calls that differ per operating system.
// Threading: any thread; callers serialise writers of the same path.

#include <string>

namespace ostrel::platform {

// Replaces `path` with `data` so that a reader sees the old or the new content,
// never a mix: a temporary file beside it, flushed to disk, then renamed over
// it. The file's permission bits are kept; a file without write permission is
// left unchanged and refused, as Windows would.
bool writeFileAtomically(const std::string& path, const std::string& data, std::string* error);

// The running program's own path, or `fallback` when the system cannot tell.
std::string executablePath(const char* fallback);

// Names the calling thread for debuggers and `top` (at most 15 characters are kept).
void nameCurrentThread(const std::string& name);

}  // namespace ostrel::platform
