#pragma once
// Delivery of window messages (50075 refresh, 50076 refresh + alarm check) from
// worker threads to the main window, found by its title.
// Threading: registerWindow/unregisterWindow on the GUI thread; sendWindowMessage
// from any thread (it blocks until the handler on the window's thread returned).

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace ostrel::platform {

inline constexpr int WM_REFRESH = 50075;
inline constexpr int WM_ALARM = 50076;

using WindowMessageHandler = std::function<void(int code, uint32_t deviceNumber)>;

// Registers `window` under `title`; the handler runs on the window's thread.
// The registration ends when the window is destroyed or unregistered.
void registerWindow(const std::string& title, QObject* window, WindowMessageHandler handler);
void unregisterWindow(const std::string& title);

// Whether a window titled `title` is there to be sent to now; a sender may
// skip its work when none is (sendWindowMessage would return false at once).
bool windowPresent(const std::string& title);

// Finds the window registered under `title` and delivers the message on its
// thread, waiting until the handler has returned. Returns false at once,
// logging nothing, when no such window is registered. A refresh that finds one
// already waiting for the window (not yet begun) is merged into it: the sender
// waits for that one, whose handler reads every row anyway. Other messages are
// never merged. `onStarted` and `onEnded` run on the window's thread as the
// handler of this sender's message begins and returns (on Windows: around the
// native send; for a merged refresh: never).
bool sendWindowMessage(const std::string& title, int code, uint32_t deviceNumber,
                       const std::function<void()>& onStarted = {},
                       const std::function<void()>& onEnded = {});

}  // namespace ostrel::platform
