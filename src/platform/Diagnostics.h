#pragma once
// How platform code reports a failure: platform is the bottom layer, so it
// cannot reach the error log; the log installs itself here instead.
// Threading: any thread.

#include <exception>
#include <string>

namespace ostrel::platform {

// Receives a failure entry with the source position of the handling statement.
using ErrorSink = void (*)(const char* file, int line, const std::string& text);

void setErrorSink(ErrorSink sink);
// Hands the entry to the installed sink; dropped when none is installed.
void reportError(const char* file, int line, const std::string& text);
// The text of an exception, or a fixed text for unknown ones.
std::string describe(const std::exception_ptr& e);

}  // namespace ostrel::platform

#define OSTREL_PLATFORM_ERROR(text) ::ostrel::platform::reportError(__FILE__, __LINE__, (text))
