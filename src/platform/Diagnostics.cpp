#include "platform/Diagnostics.h"

#include <atomic>

namespace ostrel::platform {

namespace {
std::atomic<ErrorSink> g_sink{nullptr};
}

void setErrorSink(ErrorSink sink) { g_sink.store(sink); }

void reportError(const char* file, int line, const std::string& text) {
    if (ErrorSink sink = g_sink.load()) sink(file, line, text);
}

std::string describe(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
    }
    return "unknown failure";
}

}  // namespace ostrel::platform
