// Start-up: the thin entry of the program; the steps live in Program and Startup.
#include "app/Program.h"

#ifdef OSTREL_TEST_HOOKS
// Built into the test build's own copy of the program only (tests/e2e); the
// shipped program reads no environment variable of its own.
#include <QByteArray>

#include <cstdlib>
#include <string>

#include "core/ErrorLog.h"
#include "processing/handleDataThread.h"

namespace {

// OSTREL_TEST_RESEND_SECONDS shortens the resend cycle of stored relay messages.
// Read through Qt, whose environment lock std::getenv lacks: the gateway
// link's thread runs already.
void shortenResendCycle(ostrel::handleDataThread& thread) {
    using ostrel::handleDataThread;
    const QByteArray value = qgetenv("OSTREL_TEST_RESEND_SECONDS");
    if (value.isEmpty()) return;
    const char* text = value.constData();
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > handleDataThread::resendIntervalSeconds) {
        OSTREL_ERROR(std::string("OSTREL_TEST_RESEND_SECONDS ignored, not 1 to 300: ") + text);
        return;
    }
    thread.setResendInterval(seconds);
    ostrel::ErrorLog::infoLog("test hook: resend cycle every " + std::to_string(seconds) + " s");
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::ProgramHooks hooks;
    hooks.processing = shortenResendCycle;
    return ostrel::runProgram(argc, argv, hooks);
}
#else
int main(int argc, char** argv) { return ostrel::runProgram(argc, argv); }
#endif
