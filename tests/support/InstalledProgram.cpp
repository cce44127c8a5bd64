#include "support/InstalledProgram.h"

#include <algorithm>
#include <filesystem>

#include "core/Config.h"

namespace ostrel::test {

namespace fs = std::filesystem;

InstalledProgram::InstalledProgram() : base_(dir_.path() + "/station") {}

InstalledProgram::~InstalledProgram() { program_.kill(); }

bool InstalledProgram::install(std::string& error) {
    ChildProcess cmake;
    const std::string out = work() + "/install.out";
    if (!cmake.start({{OSTREL_CMAKE_COMMAND, "--install", binaryDir(), "--prefix", base_},
                      {},
                      "",
                      out,
                      false},
                     &error))
        return false;
    if (cmake.waitExit(120000) != 0) {
        error = "cmake --install failed: " + readFile(out);
        return false;
    }
    if (!fs::exists(base_ + "/ostrel-cloud") || !fs::exists(dbPath()) ||
        !fs::exists(configPath())) {
        error = "the installation lacks the program, the database or config.ini";
        return false;
    }
    return true;
}

bool InstalledProgram::configure(const std::vector<Setting>& settings, std::string& error) {
    Config config;
    if (!config.load(configPath(), &error)) return false;
    for (const Setting& s : settings) {
        if (!config.set(s.section, s.key, s.value)) {
            error = "config.ini: cannot set " + s.key + " in [" + s.section + "]";
            return false;
        }
    }
    return config.save(&error);
}

bool InstalledProgram::editConfig(const std::string& from, const std::string& to) {
    std::string text = readFile(configPath());
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return writeFile(configPath(), text);
}

bool InstalledProgram::start(std::string& error, const std::vector<std::string>& args,
                             const Env& env, const std::string& executable) {
    std::vector<std::string> argv = {executable.empty() ? base_ + "/ostrel-cloud" : executable};
    argv.insert(argv.end(), args.begin(), args.end());
    Env fullEnv = env;
    const bool platformSet = std::any_of(
        env.begin(), env.end(), [](const auto& e) { return e.first == "QT_QPA_PLATFORM"; });
    if (!platformSet) fullEnv.emplace_back("QT_QPA_PLATFORM", "offscreen");
    ++starts_;
    return program_.start({argv, fullEnv, work(), work() + "/program.out", false}, &error);
}

std::optional<int> InstalledProgram::run(int timeoutMs, const std::vector<std::string>& args,
                                         const Env& env) {
    std::string error;
    if (!start(error, args, env)) return 127;
    std::optional<int> code = program_.waitExit(timeoutMs);
    if (!code) program_.kill();
    return code;
}

std::string InstalledProgram::errorLog() const { return readFile(base_ + "/log/error.log"); }

size_t InstalledProgram::errorLogLines() const {
    const std::string t = errorLog();
    return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

std::string InstalledProgram::trafficLog() const { return readFile(base_ + "/log/data.log"); }

std::string InstalledProgram::output() const { return readFile(work() + "/program.out"); }

std::string tailLines(const std::string& text, size_t lines) {
    size_t at = text.size();
    for (size_t n = 0; n <= lines && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

}  // namespace ostrel::test
