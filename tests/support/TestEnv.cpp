#include "support/TestEnv.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Config.h"
#include "core/ErrorLog.h"
#include "platform/FileSystem.h"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {
// Every test program writes configuration files the way the program does.
[[maybe_unused]] const bool g_fileWriterInstalled =
    (Config::setFileWriter(&platform::writeFileAtomically), true);
}  // namespace

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ostrel-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Files made read-only by a test must not stop the clean-up.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string sourceDir() { return OSTREL_SOURCE_DIR; }
std::string binaryDir() { return OSTREL_BINARY_DIR; }

std::string shippedConfigPath() { return binaryDir() + "/conf/config.ini"; }

std::string builtDatabasePath() {
    std::string p = binaryDir() + "/bin/data.db";
    return fs::exists(p) ? p : std::string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

TestInstall::TestInstall(bool withDatabase) {
    fs::create_directories(base() + "/conf");
    fs::create_directories(base() + "/bin");
    fs::create_directories(base() + "/log");
    fs::copy_file(shippedConfigPath(), configPath());
    if (withDatabase) {
        std::string db = builtDatabasePath();
        if (!db.empty()) fs::copy_file(db, dbPath());
    }
    config_.load(configPath());
    ErrorLog::open(base());
    AppContext& ctx = AppContext::instance();
    ctx.baseDir = base();
    ctx.config = &config_;
    ctx.dataQueue = &dataQueue_;
    ctx.commandQueue = &commandQueue_;
    traffic_.open(base() + "/log/data.log", "D", 7, RotatingLog::Style::Traffic);
    ctx.trafficLog = &traffic_;
}

TestInstall::~TestInstall() {
    AppContext& ctx = AppContext::instance();
    ctx = AppContext{};
    ErrorLog::log().close();
}

std::string TestInstall::errorLogText() const { return readFile(base() + "/log/error.log"); }
std::string TestInstall::trafficLogText() const { return readFile(base() + "/log/data.log"); }

size_t TestInstall::errorLogLines() const {
    std::string t = errorLogText();
    size_t n = 0;
    for (char c : t)
        if (c == '\n') ++n;
    return n;
}

}  // namespace ostrel::test
