// Native window messages: the sender finds the top-level window by its title and
// sends synchronously; Qt hands the message to a native event filter on the GUI
// thread, which runs the registered handler and leaves the message unconsumed.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/ErrorLog.h"
#include "platform/WindowMessage.h"
#include "platform/WindowMessageNative.h"

// The three user32 calls this file needs, declared by hand.
extern "C" {
__declspec(dllimport) void* __stdcall FindWindowW(const wchar_t* className,
                                                  const wchar_t* windowName);
__declspec(dllimport) int __stdcall IsWindow(void* window);
__declspec(dllimport) intptr_t
    __stdcall SendMessageW(void* window, unsigned int message, uintptr_t wParam, intptr_t lParam);
}

namespace ostrel::platform {

namespace {

// Leading fields of the native message record; only these are read.
struct NativeMessage {
    void* window;
    unsigned int message;
    uintptr_t wParam;
    intptr_t lParam;
};

std::wstring wideTitle(const std::string& title) {
    return QString::fromStdString(title).toStdWString();
}

class MessageFilter : public QAbstractNativeEventFilter {
public:
    void addTitle(const std::string& title) {
        std::lock_guard<std::mutex> lock(mutex_);
        titles_.insert(title);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override {
        if (result) *result = 0;
        if (eventType != "windows_generic_MSG" || !message) return false;
        const auto* msg = static_cast<const NativeMessage*>(message);
        if (msg->message != static_cast<unsigned int>(WM_REFRESH) &&
            msg->message != static_cast<unsigned int>(WM_ALARM))
            return false;
        std::set<std::string> titles;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            titles = titles_;
        }
        for (const std::string& title : titles) {
            const std::wstring wide = wideTitle(title);
            if (FindWindowW(nullptr, wide.c_str()) == msg->window) {
                runRegisteredHandler(title, static_cast<int>(msg->message),
                                     static_cast<uint32_t>(msg->wParam));
                break;
            }
        }
        return false;  // default processing goes on
    }

private:
    std::mutex mutex_;
    std::set<std::string> titles_;
};

}  // namespace

void installNativeMessageHook(const std::string& title) {
    static MessageFilter* filter = nullptr;
    if (!filter) {
        auto* app = QCoreApplication::instance();
        if (!app) {
            OSTREL_ERROR("installNativeMessageHook: no application object");
            return;
        }
        filter = new MessageFilter;  // lives as long as the process
        app->installNativeEventFilter(filter);
    }
    filter->addTitle(title);
}

bool nativeWindowPresent(const std::string& title) {
    const std::wstring wide = wideTitle(title);
    void* window = FindWindowW(nullptr, wide.c_str());
    return window && IsWindow(window);
}

bool sendNativeWindowMessage(const std::string& title, int code, uint32_t deviceNumber) {
    const std::wstring wide = wideTitle(title);
    void* window = FindWindowW(nullptr, wide.c_str());
    if (!window || !IsWindow(window)) return false;
    SendMessageW(window, static_cast<unsigned int>(code), static_cast<uintptr_t>(deviceNumber),
                 static_cast<intptr_t>(deviceNumber));
    return true;
}

}  // namespace ostrel::platform
