#include "platform/ErrorText.h"

#include <cstring>

namespace ostrel::platform {

namespace {

// glibc with _GNU_SOURCE declares the GNU strerror_r, which returns the text
// (in `buf` or a static string); POSIX's XSI form returns 0 and fills `buf`.
// Overloading on the return type takes whichever one the headers declare.
[[maybe_unused]] std::string fromStrerror(const char* text, const char*, int) { return text; }

[[maybe_unused]] std::string fromStrerror(int rc, const char* buf, int errnum) {
    if (rc == 0) return buf;
    return "Unknown error " + std::to_string(errnum);
}

}  // namespace

std::string errorText(int errnum) {
    char buf[256] = {};
#ifdef _WIN32
    if (strerror_s(buf, sizeof buf, errnum) != 0) return "Unknown error " + std::to_string(errnum);
    return buf;
#else
    return fromStrerror(strerror_r(errnum, buf, sizeof buf), buf, errnum);
#endif
}

}  // namespace ostrel::platform
