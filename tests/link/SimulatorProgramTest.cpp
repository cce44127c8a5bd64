// The gateway-sim program as the demo and end-to-end tests run it: its device
// line, its symlink, its option errors, its ending on a signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/Config.h"
#include "link/SerialPort.h"
#include "support/TestEnv.h"
#include "support/WaitUntil.h"

using ostrel::test::waitUntil;

using namespace ostrel;
using ostrel::test::readFile;
using ostrel::test::TempDir;
using ostrel::test::TestInstall;
using ostrel::test::writeFile;

namespace {
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_link_sim_program";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
    return *a;
}

struct Finished {
    int exitCode;
    std::string out, err;
};

Finished runToEnd(const QStringList& args) {
    app();
    QProcess p;
    p.start(OSTREL_GATEWAY_SIM, args);
    EXPECT_TRUE(p.waitForFinished(10000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}
}  // namespace

TEST(SimulatorProgram, RefusesBadOptionsAndConfigurations) {
    TempDir dir;
    writeFile(dir.path() + "/bad.json",
              "{\"instruments\": [{\"device\": 1, \"scenario\": \"boil\"}]}");
    writeFile(dir.path() + "/file", "keep me");
    struct Case {
        QStringList args;
        int exitCode;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--instruments"}, 2, "--instruments needs a value"},
        {{"--config", QString::fromStdString(dir.path() + "/missing.json")},
         2,
         "cannot read configuration file"},
        {{"--config", QString::fromStdString(dir.path() + "/bad.json")},
         2,
         "unknown scenario boil"},
        {{"--link", QString::fromStdString(dir.path() + "/file"), "--duration", "1"},
         1,
         "is not a symlink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Finished r = runToEnd(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(dir.path() + "/file"), "keep me");
    const Finished help = runToEnd({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--scenario"), std::string::npos);
}

TEST(SimulatorProgram, ServesTheLinkThroughItsSymlinkUntilSignalled) {
    app();
    TestInstall install(false);
    const std::string link = install.base() + "/gateway";
    QProcess sim;
    sim.start(OSTREL_GATEWAY_SIM, {"--link", QString::fromStdString(link), "--instruments", "2",
                                   "--interval", "1", "--gap-ms", "100", "--seed", "11"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const std::string first = sim.readLine().toStdString();
    ASSERT_EQ(first.rfind("device: /dev/pts/", 0), 0u) << first;
    const std::string device = first.substr(8, first.size() - 9);
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), device);

    ASSERT_TRUE(install.config().set("SERVER", "serial_port", Value(link)));
    std::string error;
    auto port = SerialPort::create(install.config(), install.dataQueue(), install.commandQueue(),
                                   install.trafficLog(), "serialReader", &error);
    ASSERT_NE(port, nullptr) << error;
    port->setRelayStarter([](const QByteArray&, std::string*) { return true; });
    port->setDownlinkSource([](const std::string&) { return std::optional<QByteArray>(); });
    ASSERT_TRUE(port->start());
    EXPECT_TRUE(waitUntil(
        [&] { return install.config().text("DEFAULT", "lora_version") == "D2-GW-SIM-1.0.0     "; },
        5000));
    std::set<std::string> reporting;
    EXPECT_TRUE(waitUntil(
        [&] {
            while (auto r = install.dataQueue().tryTake())
                if (r->get("uri") == Value("o2")) reporting.insert(r->get("product_id").asText());
            return reporting.size() == 2;
        },
        10000));
    port.reset();

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    const std::string log = sim.readAllStandardOutput().toStdString();
    EXPECT_NE(log.find("PC opened the line"), std::string::npos);
    EXPECT_NE(log.find("< Changed"), std::string::npos);
    EXPECT_NE(log.find("summary: connects 1"), std::string::npos) << log;
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the symlink is removed at the end";
}
