#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "core/ErrorLog.h"
#include "platform/WindowMessageNative.h"

namespace ostrel::platform {

namespace {

// Shared between one waiting sender and the event that carries its message.
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool handled = false;

    void finish(bool wasHandled) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            handled = wasHandled;
        }
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return done; });
        return handled;
    }
};

QEvent::Type messageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The sender is released when the event is destroyed: after it was handled, or
// unhandled when Qt discards it because its receiver is being deleted.
class MessageEvent : public QEvent {
public:
    MessageEvent(int code, uint32_t deviceNumber, std::shared_ptr<Completion> completion,
                 std::function<void()> onStarted, std::function<void()> onEnded)
        : QEvent(messageEventType()),
          code(code),
          deviceNumber(deviceNumber),
          onStarted(std::move(onStarted)),
          onEnded(std::move(onEnded)),
          completion_(std::move(completion)) {}
    ~MessageEvent() override { completion_->finish(handled); }
    const Completion* completion() const { return completion_.get(); }

    const int code;
    const uint32_t deviceNumber;
    const std::function<void()> onStarted;
    const std::function<void()> onEnded;
    bool handled = false;

private:
    std::shared_ptr<Completion> completion_;
};

void runHandler(const WindowMessageHandler& handler, int code, uint32_t deviceNumber) {
    try {
        if (handler) handler(code, deviceNumber);
    } catch (...) {
        OSTREL_LOG_CAUGHT("window message " + std::to_string(code) + " handler failed");
    }
}

void dropRegistration(const std::string& title, uint64_t token);
// A refresh about to be handled no longer takes in later ones.
void refreshBegins(const std::string& title, const Completion* completion);

void runNotice(const std::function<void()>& onStarted) {
    try {
        if (onStarted) onStarted();
    } catch (...) {
        OSTREL_LOG_CAUGHT("window message start notice failed");
    }
}

// Lives as a child of the registered window, so it shares the window's thread
// and is deleted with it; its destructor ends the registration before Qt
// discards the events still queued for it.
class Receiver : public QObject {
public:
    Receiver(QObject* window, std::string title, WindowMessageHandler handler, uint64_t token)
        : QObject(window), title_(std::move(title)), handler_(std::move(handler)), token_(token) {}
    ~Receiver() override { dropRegistration(title_, token_); }

    void disable() { enabled_ = false; }
    const WindowMessageHandler& handler() const { return handler_; }

    bool event(QEvent* e) override {
        if (e->type() != messageEventType()) return QObject::event(e);
        auto* message = static_cast<MessageEvent*>(e);
        if (!enabled_) return true;
        if (message->code == WM_REFRESH) refreshBegins(title_, message->completion());
        runNotice(message->onStarted);
        // The handler may delete the window (and this object) while it runs:
        // work on a copy and touch no member afterwards.
        WindowMessageHandler handler = handler_;
        runHandler(handler, message->code, message->deviceNumber);
        runNotice(message->onEnded);
        message->handled = true;
        return true;
    }

private:
    std::string title_;
    WindowMessageHandler handler_;
    uint64_t token_;
    std::atomic<bool> enabled_{true};
};

struct Entry {
    Receiver* receiver = nullptr;
    uint64_t token = 0;
    // The refresh posted and not yet begun, which later refreshes join.
    std::shared_ptr<Completion> waitingRefresh;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> entries;
    return entries;
}

uint64_t g_nextToken = 1;  // guarded by registryMutex()

void dropRegistration(const std::string& title, uint64_t token) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(title);
    if (it != registry().end() && it->second.token == token) registry().erase(it);
}

void refreshBegins(const std::string& title, const Completion* completion) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(title);
    if (it != registry().end() && it->second.waitingRefresh.get() == completion)
        it->second.waitingRefresh.reset();
}

// Ends a registration that was already taken out of the registry.
void retire(Receiver* receiver) {
    receiver->disable();
    if (receiver->thread() == QThread::currentThread())
        delete receiver;  // queued messages are discarded and their senders released
    else
        receiver->deleteLater();
}

}  // namespace

void registerWindow(const std::string& title, QObject* window, WindowMessageHandler handler) {
    if (!window) {
        OSTREL_ERROR("registerWindow(" + title + "): no window object");
        return;
    }
    if (window->thread() != QThread::currentThread()) {
        OSTREL_ERROR("registerWindow(" + title + "): called outside the window's thread");
        return;
    }
    uint64_t token = 0;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        token = g_nextToken++;
    }
    // Built outside the lock: adding a child sends the window an event.
    auto* receiver = new Receiver(window, title, std::move(handler), token);
    Receiver* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        Entry& entry = registry()[title];
        previous = entry.receiver;
        entry = Entry{receiver, token, nullptr};
    }
    // A plain QObject announces its end before its children go; drop the entry
    // at once so no sender reaches a window that is being torn down.
    QObject::connect(
        window, &QObject::destroyed, receiver,
        [receiver, title] {
            receiver->disable();
            std::lock_guard<std::mutex> lock(registryMutex());
            auto it = registry().find(title);
            if (it != registry().end() && it->second.receiver == receiver) registry().erase(it);
        },
        Qt::DirectConnection);
    if (previous) retire(previous);
    installNativeMessageHook(title);
}

void unregisterWindow(const std::string& title) {
    Receiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(title);
        if (it == registry().end()) return;
        receiver = it->second.receiver;
        registry().erase(it);
    }
    retire(receiver);
}

bool runRegisteredHandler(const std::string& title, int code, uint32_t deviceNumber) {
    WindowMessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(title);
        if (it == registry().end()) return false;
        if (it->second.receiver->thread() != QThread::currentThread()) return false;
        handler = it->second.receiver->handler();
    }
    runHandler(handler, code, deviceNumber);
    return true;
}

bool windowPresent(const std::string& title) {
#ifdef _WIN32
    return nativeWindowPresent(title);
#else
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().count(title) > 0;
#endif
}

bool sendWindowMessage(const std::string& title, int code, uint32_t deviceNumber,
                       const std::function<void()>& onStarted,
                       const std::function<void()>& onEnded) {
#ifdef _WIN32
    // The native send gives no word when the handler begins.
    runNotice(onStarted);
    const bool sent = sendNativeWindowMessage(title, code, deviceNumber);
    runNotice(onEnded);
    return sent;
#else
    std::shared_ptr<Completion> completion;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(title);
        if (it == registry().end()) return false;
        Entry& entry = it->second;
        Receiver* receiver = entry.receiver;
        if (receiver->thread() != QThread::currentThread()) {
            if (code == WM_REFRESH && entry.waitingRefresh) {
                completion = entry.waitingRefresh;
            } else {
                // Posted under the lock: the receiver cannot finish its destructor
                // (which takes the lock) before the event is queued for it.
                completion = std::make_shared<Completion>();
                QCoreApplication::postEvent(
                    receiver, new MessageEvent(code, deviceNumber, completion, onStarted, onEnded));
                if (code == WM_REFRESH) entry.waitingRefresh = completion;
            }
        }
    }
    if (completion) return completion->wait();
    // Already on the window's thread: call the handler directly, as a
    // synchronous native send would.
    runNotice(onStarted);
    const bool handled = runRegisteredHandler(title, code, deviceNumber);
    runNotice(onEnded);
    return handled;
#endif
}

}  // namespace ostrel::platform
