#pragma once
// The process-wide error log (log/error.log) and its entry forms.
// Threading: any thread; entries never interleave.

#include <exception>
#include <string>

namespace ostrel {

class RotatingLog;

namespace ErrorLog {

// Opens log/error.log under `baseDir` (day unit, 60 days a period).
bool open(const std::string& baseDir, std::string* error = nullptr);
bool isOpen();
// The underlying log (tests, start-up); never null.
RotatingLog& log();

// Failure entry: "FILE [line:N] - text". `file` is reduced to its base name.
void errorLog(const char* file, int line, const std::string& text);
// Text entry: the text unchanged.
void infoLog(const std::string& text);
// The store/classifier form: three entries in a row (text, file name, line).
void threeEntries(const std::string& text, const char* file, int line);

// While on, every entry is also written to standard error as one line
// ("ostrel-cloud: ..."): start-up turns it on until the window shows, so the
// reason of a failed start reaches a terminal or the user unit's journal.
void setEchoToStandardError(bool on);

// The text of an exception, or a fixed text for unknown ones.
std::string describe(const std::exception_ptr& e);
// Inside a catch handler: the text of what was caught, after "`context`: "
// when a context is given.
std::string caught(const std::string& context = {});

}  // namespace ErrorLog

// Failure entry with the source position of the handling statement.
#define OSTREL_ERROR(text) ::ostrel::ErrorLog::errorLog(__FILE__, __LINE__, (text))
// Three-entry form used by the store helpers and the classifiers.
#define OSTREL_ERROR3(text) ::ostrel::ErrorLog::threeEntries((text), __FILE__, __LINE__)
// The one way a catch handler logs what it caught, at the handler's own line:
//   } catch (...) {
//       OSTREL_LOG_CAUGHT3();            // or OSTREL_LOG_CAUGHT("what failed")
//       return false;                    // the operation's failure value
//   }
#define OSTREL_LOG_CAUGHT(...) OSTREL_ERROR(::ostrel::ErrorLog::caught(__VA_ARGS__))
#define OSTREL_LOG_CAUGHT3(...) OSTREL_ERROR3(::ostrel::ErrorLog::caught(__VA_ARGS__))

}  // namespace ostrel
