#include "app/Program.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/QtMessageLog.h"
#include "app/Startup.h"
#include "cloud/SendCoapDataThread.h"
#include "console/Main.h"
#include "core/Config.h"
#include "core/ConfigUpgrade.h"
#include "core/ErrorLog.h"
#include "core/settings.h"
#include "link/SerialPort.h"
#include "platform/FileSystem.h"
#include "processing/handleDataThread.h"
#include "store/Checkpointer.h"
#include "store/DBSqlHandle.h"
#include "store/DailyBackup.h"
#include "store/DatabaseBackup.h"
#include "store/SchemaMigration.h"

namespace ostrel {

namespace {
std::string programPath(char** argv) {
    return platform::executablePath(argv && argv[0] ? argv[0] : ".");
}

// The database file at this program's schema before any worker opens it. A
// missing file is no start-up failure (the store logs every failing statement);
// a file that cannot be read, is newer than this program or fails to migrate is.
bool upgradeDatabase(const std::string& baseDir, std::string* error) {
    const std::string path = baseDir + settings::db_file_path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        OSTREL_ERROR(path + " is missing: nothing is stored until the installed file is back");
        return true;
    }
    MigrationResult result = migrateSchema(path);
    if (!result.ok) {
        if (error) *error = result.error;
        return false;
    }
    if (!result.applied.empty()) {
        std::string steps;
        for (const std::string& name : result.applied) steps += (steps.empty() ? "" : ", ") + name;
        ErrorLog::infoLog("database schema upgraded from version " +
                          std::to_string(result.fromVersion) + " to " +
                          std::to_string(result.toVersion) + ": " + steps);
    }
    return true;
}

int runBackup(const std::string& baseDir, const std::string& file) {
    BackupResult result = backupDatabase(baseDir + settings::db_file_path, file);
    if (!result.ok) {
        std::fprintf(stderr, "ostrel-cloud: backup failed: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("backup written: %s (%lld bytes, %d pages)\n", file.c_str(), result.bytes,
                result.pages);
    return 0;
}

int runUpgradeConfig(const std::string& baseDir, const std::string& shipped) {
    const std::string installed = baseDir + "/conf/config.ini";
    std::error_code ec;
    if (!std::filesystem::exists(installed, ec)) {
        std::filesystem::create_directories(baseDir + "/conf", ec);
        if (!std::filesystem::copy_file(shipped, installed, ec)) {
            std::fprintf(stderr, "ostrel-cloud: cannot install %s: %s\n", installed.c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("installed the shipped configuration\n");
        return 0;
    }
    ConfigUpgrade result = upgradeConfigFile(installed, shipped);
    if (!result.ok) {
        std::fprintf(stderr, "ostrel-cloud: %s: %s\n", installed.c_str(), result.error.c_str());
        return 1;
    }
    std::printf("%s\n", result.summary().c_str());
    return 0;
}

// Once a worker runs, a normal exit would destroy process-wide objects (the
// error log, the configuration lock) while the worker may still use them. Every
// log entry, configuration write and database statement is on disk already, so
// the process ends at once; the workers end with it, as background threads do.
[[noreturn]] void endProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// The actions that end without a window (help, version, backup, configuration
// upgrade, a command-line error): their exit code; none for a station run.
std::optional<int> runWithoutWindow(const CommandLine& command, const std::string& baseDir) {
    switch (command.action) {
        case CommandLine::Action::Run:
            break;
        case CommandLine::Action::Help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(versionText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Backup:
            return runBackup(baseDir, command.file);
        case CommandLine::Action::UpgradeConfig:
            return runUpgradeConfig(baseDir, command.file);
        case CommandLine::Action::Invalid:
            std::fprintf(stderr, "ostrel-cloud: %s\nTry 'ostrel-cloud --help'.\n",
                         command.error.c_str());
            return 2;
    }
    return std::nullopt;
}

// The error log, echoed to standard error until the window shows, and Qt's own
// messages routed into it. False (said on standard error) when it cannot open.
bool startErrorLog(const std::string& baseDir) {
    std::string openError;
    if (!ErrorLog::open(baseDir, &openError)) {
        std::fprintf(stderr, "ostrel-cloud: cannot open the error log: %s\n", openError.c_str());
        return false;
    }
    ErrorLog::setEchoToStandardError(true);
    // Before the application object: one that cannot start ends the process from within Qt.
    routeQtMessagesToErrorLog();
    return true;
}

// Configuration, hardware address, queues and traffic log, then data.db at this
// program's schema and its checkpoints. False with `error` when the station cannot start.
bool prepareStation(const std::string& baseDir, SharedState& state, std::string* error) {
    if (!prepareSharedState(baseDir, state, error)) return false;
    // The store announces delivered restarts through the relay, which sits above it.
    DBSqlHandle::setRestartAnnouncer(
        [](const QByteArray& frame) { SendCoapDataThread::start(frame, false, nullptr); });
    if (!upgradeDatabase(baseDir, error)) return false;
    // data.db itself stays at most a minute behind its WAL.
    Checkpointer::start();
    return true;
}

// The gateway link; its construction opens the port. None (with `error`) when
// it cannot be made.
SerialPort* openGatewayLink(SharedState& state, std::string* error) {
    std::unique_ptr<SerialPort> port = SerialPort::create(
        state.config, state.dataQueue, state.commandQueue, state.trafficLog, "serialReader", error);
    return port.release();
}

// The processing thread, running until the process ends, with the daily backup
// in its housekeeping.
void startProcessing(SharedState& state, const std::string& baseDir, const ProgramHooks& hooks) {
    auto* handleData =
        new handleDataThread(&state.config, &state.dataQueue, &state.commandQueue, "handleData");
    if (hooks.processing) hooks.processing(*handleData);
    static DailyBackup* dailyBackup = new DailyBackup(&state.config, baseDir);
    handleData->setHousekeeping([](int64_t now) { dailyBackup->housekeeping(now); });
    if (!handleData->start()) endProcess(1);  // start() has logged why
}

// The window icon, then the console maximised (the error log is process-wide
// already); from here on the error log is no longer echoed.
void showConsole(QApplication& app, SharedState& state, const std::string& baseDir) {
    app.setWindowIcon(QIcon(QString::fromStdString(baseDir + "/static/image/icon.ico")));
    Main* window = Main::create(state.config, state.commandQueue);
    if (!window) endProcess(1);
    window->showMaximized();
    ErrorLog::setEchoToStandardError(false);
}

}  // namespace

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    // The configuration file is written back through the platform's atomic write.
    Config::setFileWriter(&platform::writeFileAtomically);
    // The base directory comes first: every file, the error log included, is found from it.
    const std::string baseDir = baseDirectoryOf(programPath(argv));
    if (const std::optional<int> code = runWithoutWindow(parseCommandLine(argc, argv), baseDir))
        return *code;
    if (!startErrorLog(baseDir)) return 1;

    // Shared objects and both workers live until the process ends; the workers
    // are never stopped or joined (a SerialPort destructor would wait for its loop).
    static SharedState* state = new SharedState;
    static SerialPort* serialReader = nullptr;
    QApplication* app = nullptr;
    try {
        app = new QApplication(argc, argv);
        std::string error;
        if (!prepareStation(baseDir, *state, &error)) {
            OSTREL_ERROR(error);
            return 1;
        }
        serialReader = openGatewayLink(*state, &error);
        if (!serialReader) {
            OSTREL_ERROR(error);
            return 1;
        }
        if (!serialReader->start()) {
            OSTREL_ERROR("serialReader: the polling loop did not start");
            endProcess(1);
        }
        startProcessing(*state, baseDir, hooks);
        showConsole(*app, *state, baseDir);
    } catch (...) {
        OSTREL_LOG_CAUGHT();
        if (serialReader) endProcess(1);
        return 1;
    }
    // The event loop; a clean exit leaves everything in data.db itself.
    const int code = app->exec();
    Checkpointer::stop();
    endProcess(code);
}

}  // namespace ostrel
