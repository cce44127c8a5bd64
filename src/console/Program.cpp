#include "console/Program.h"

#include <QApplication>
#include <QIcon>

#include <string>
#include <unistd.h>

#include "console/Main.h"
#include "core/ErrorLog.h"
#include "core/Startup.h"
#include "core/settings.h"

namespace ostrel {

namespace {
std::string programPath(char** argv) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv && argv[0] ? argv[0] : ".";
}
}  // namespace

int runProgram(int argc, char** argv) {
    // Step 1 comes first so the error log can be opened "when the program is loaded".
    const std::string baseDir = baseDirectoryOf(programPath(argv));
    if (!ErrorLog::open(baseDir)) return 1;

    // Shared objects live until the process ends; worker threads are never joined.
    static SharedState* state = new SharedState;
    QApplication* app = nullptr;
    try {
        app = new QApplication(argc, argv);  // step 2
        std::string error;
        if (!prepareSharedState(baseDir, *state, error)) {  // steps 3-11
            OSTREL_ERROR(error);
            return 1;
        }
        // Steps 12 and 13: the worker threads.
        // Step 14.
        app->setWindowIcon(QIcon(QString::fromStdString(baseDir + "/static/image/icon.ico")));
        // Step 15: the error log is process-wide already. Step 16.
        Main* window = Main::create(state->config, state->commandQueue);
        if (!window) return 1;
        window->showMaximized();
    } catch (...) {
        OSTREL_ERROR(ErrorLog::describe(std::current_exception()));
        return 1;
    }
    // Step 17.
    return app->exec();
}

}  // namespace ostrel
