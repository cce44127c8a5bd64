#pragma once
// Seam between the portable window registry and a native message path.
// Threading: as WindowMessage.h; runRegisteredHandler only on the window's thread.

#include <cstdint>
#include <string>

namespace ostrel::platform {

// Runs the handler registered under `title` in the calling thread; false when
// none is registered or the caller is not on the window's thread.
bool runRegisteredHandler(const std::string& title, int code, uint32_t deviceNumber);

#ifdef _WIN32
// Native delivery: find the top-level window by title and send it the message.
bool sendNativeWindowMessage(const std::string& title, int code, uint32_t deviceNumber);
// Whether a top-level window has that title.
bool nativeWindowPresent(const std::string& title);
// Routes native 50075/50076 messages of the window titled `title` to its handler.
void installNativeMessageHook(const std::string& title);
#else
inline void installNativeMessageHook(const std::string&) {}
#endif

}  // namespace ostrel::platform
