#include "core/ErrorLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/RotatingLog.h"

namespace ostrel {
namespace ErrorLog {

namespace {
RotatingLog& instance() {
    static RotatingLog log;
    return log;
}

std::atomic<bool> g_echo{false};

void echo(const std::string& text) {
    if (g_echo) std::fprintf(stderr, "ostrel-cloud: %s\n", text.c_str());
}

std::string baseName(const char* file) {
    if (!file) return "?";
    const char* slash = std::strrchr(file, '/');
    const char* back = std::strrchr(file, '\\');
    const char* p = slash > back ? slash : back;
    return p ? p + 1 : file;
}
}  // namespace

bool open(const std::string& baseDir, std::string* error) {
    return instance().open(baseDir + "/log/error.log", "D", 60, RotatingLog::Style::Error, error);
}

bool isOpen() { return instance().isOpen(); }

RotatingLog& log() { return instance(); }

void errorLog(const char* file, int line, const std::string& text) {
    const std::string entry = baseName(file) + " [line:" + std::to_string(line) + "] - " + text;
    instance().write(entry);
    echo(entry);
}

void infoLog(const std::string& text) {
    instance().write(text);
    echo(text);
}

void threeEntries(const std::string& text, const char* file, int line) {
    instance().writeAll({text, baseName(file), std::to_string(line)});
    echo(text + " (" + baseName(file) + " line " + std::to_string(line) + ")");
}

void setEchoToStandardError(bool on) { g_echo = on; }

std::string describe(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
    }
    return "unknown failure";
}

std::string caught(const std::string& context) {
    const std::string what = describe(std::current_exception());
    return context.empty() ? what : context + ": " + what;
}

}  // namespace ErrorLog
}  // namespace ostrel
