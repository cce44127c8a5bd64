#pragma once
// The system's text for an errno value.
// Threading: any thread (std::strerror shares one buffer between threads; this does not).

#include <string>

namespace ostrel::platform {

// What std::strerror(errnum) says, without its shared buffer.
std::string errorText(int errnum);

}  // namespace ostrel::platform
