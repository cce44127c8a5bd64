// The real program's command line and start-up failures, run from a temporary
// installation: --version, --help, wrong command lines, the reason of a failed
// start on standard error, and --backup while the station runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "ostrel_version.h"
#include "store/SchemaMigration.h"
#include "support/ChildProcess.h"
#include "support/CommittingWriter.h"
#include "support/Pty.h"
#include "support/SqliteRows.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit code; -1 when it had to be killed
    std::string out, err;
};

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base() + "/conf");
        fs::create_directories(base() + "/bin");
        fs::copy_file(OSTREL_PROGRAM, program());
        fs::copy_file(shippedConfigPath(), base() + "/conf/config.ini");
        fs::copy(sourceDir() + "/resources/static", base() + "/static",
                 fs::copy_options::recursive);
        fs::copy_file(builtDatabasePath(), dbPath());
    }
    std::string base() const { return dir_.path(); }
    std::string program() const { return base() + "/ostrel-cloud"; }
    std::string dbPath() const { return base() + "/bin/data.db"; }
    std::string config() const { return readFile(base() + "/conf/config.ini"); }
    void setConfig(const std::string& from, const std::string& to) {
        std::string text = config();
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        ASSERT_TRUE(writeFile(base() + "/conf/config.ini", text));
    }

    // Runs the program with `args`, standard output and error apart.
    Outcome run(const std::vector<std::string>& args, int timeoutMs = 15000) {
        const std::string outFile = base() + "/run.out", errFile = base() + "/run.err";
        std::string prog = program();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{prog.data()};
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Outcome result;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                done = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!done) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

    TempDir dir_;
};

TEST_F(ProgramOptions, VersionAndHelpPrintAndExitWithoutTouchingTheInstallation) {
    const std::string before = config();
    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("ostrel-cloud ") + OSTREL_VERSION +
                               " (database schema version " +
                               std::to_string(currentSchemaVersion()) + ")\n");
    EXPECT_EQ(version.err, "");

    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"Usage: ostrel-cloud [OPTION]", "--backup FILE",
                             "--upgrade-config FILE", "--version", "--help", "Exit status"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run({"-h"}).out, help.out);

    EXPECT_FALSE(fs::exists(base() + "/log")) << "an option opened the logs";
    EXPECT_EQ(config(), before);
}

TEST_F(ProgramOptions, WrongCommandLinesEndWithStatusTwoAndStartNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--bakup", "copy.db"}, "unknown option --bakup"},
        {{"--backup"}, "--backup needs a FILE"},
        {{"--backup="}, "--backup needs a FILE"},
        {{"--version", "--help"}, "only one option at a time"},
        {{"--version", "extra"}, "no further arguments"},
    };
    const std::string before = config();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'ostrel-cloud --help'."), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(base() + "/log"));
    EXPECT_FALSE(fs::exists(base() + "/copy.db"));
    EXPECT_EQ(config(), before);
}

TEST_F(ProgramOptions, AFailedStartWritesItsReasonToStandardErrorAndTheErrorLog) {
    struct Case {
        const char* what;
        std::string from, to;
        std::string reason;
    };
    const std::string port = base() + "/no-such-tty";
    const Case cases[] = {
        {"serial port missing", "serial_port = /dev/ttyUSB0", "serial_port = " + port, port},
        {"required key missing", "machex = 000000000000\n", "", "machex"},
        {"database of a newer release", "", "", "newer than this program knows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base() + "/log");
        fs::copy_file(shippedConfigPath(), base() + "/conf/config.ini",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(builtDatabasePath(), dbPath(), fs::copy_options::overwrite_existing);
        if (!c.from.empty()) setConfig(c.from, c.to);
        if (c.from.empty()) {
            ASSERT_TRUE(selectRows(dbPath(), "PRAGMA user_version = 999"));
        }

        Outcome r = run({});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The same entry as in the error log, one line of its own (Qt may write before it).
        const size_t at = r.err.rfind("ostrel-cloud: ", r.err.find(c.reason));
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
        const std::string log = readFile(base() + "/log/error.log");
        const std::string entry = r.err.substr(at + 14, r.err.find('\n', at) - at - 14);
        EXPECT_NE(log.find(entry), std::string::npos) << log << "\n---\n" << r.err;
    }
}

TEST_F(ProgramOptions, BackupWhileTheStationRunsAndReportsAreStored) {
    Pty line;
    ASSERT_TRUE(line.ok()) << line.error();
    setConfig("serial_port = /dev/ttyUSB0", "serial_port = " + line.slavePath());
    ChildProcess station;
    std::string error;
    ASSERT_TRUE(station.start(
        {{program()}, {{"QT_QPA_PLATFORM", "offscreen"}}, base(), base() + "/station.out", false},
        &error))
        << error;
    ASSERT_TRUE(line.waitForPeer(15000)) << readFile(base() + "/station.out");

    CommittingWriter writer(dbPath());
    writer.start();
    ASSERT_TRUE(writer.waitFor(50)) << writer.failure();
    const long long before = writer.committed();
    Outcome r = run({"--backup", base() + "/copy.db"});
    const long long after = writer.committed();
    writer.stop();
    EXPECT_EQ(writer.failure(), "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("backup written: " + base() + "/copy.db (", 0), 0u) << r.out;

    const std::string copy = base() + "/copy.db";
    auto check = selectRows(copy, "PRAGMA integrity_check");
    ASSERT_TRUE(check && !check->empty());
    EXPECT_EQ(check->front().get("integrity_check").toText(), "ok");
    auto rows = selectRows(
        copy,
        "SELECT count(*) AS n, max(cnt) AS top FROM his_data WHERE product_id = '2012345678'");
    ASSERT_TRUE(rows && !rows->empty());
    const long long n = rows->front().get("n").asInt();
    EXPECT_GE(n, before) << "a committed row is missing from the copy";
    EXPECT_LE(n, after);
    EXPECT_EQ(rows->front().get("top").asInt(), n - 1);
    EXPECT_TRUE(station.running()) << readFile(base() + "/station.out");

    // A copy onto the database itself is refused, and the station goes on.
    Outcome self = run({"--backup", dbPath()});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("backup failed"), std::string::npos) << self.err;
    EXPECT_TRUE(station.running());
    station.stop();
}

}  // namespace
}  // namespace ostrel::test
