#include "core/ErrorLog.h"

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
    instance().write(baseName(file) + " [line:" + std::to_string(line) + "] - " + text);
}

void infoLog(const std::string& text) { instance().write(text); }

void threeEntries(const std::string& text, const char* file, int line) {
    instance().writeAll({text, baseName(file), std::to_string(line)});
}

std::string describe(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
    }
    return "unknown failure";
}

}  // namespace ErrorLog
}  // namespace ostrel
