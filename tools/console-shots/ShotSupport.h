#pragma once
// What the screenshot tools share: opening an installation as start-up does,
// letting the widgets settle, and saving a picture.
// Threading: GUI thread only.

#include <string>

#include "core/AppContext.h"
#include "core/Config.h"

class QWidget;

namespace ostrel {
class Main;
}

namespace ostrel::shots {

// Opens INSTALL_DIR's error log, configuration and database for the console,
// with no open alarm pop-up; says on stderr why when it cannot.
bool openInstallation(const std::string& base, Config& config, RecordQueue& commands);

// One tool's run: INSTALL_DIR and OUT_PREFIX of its command line, and the
// configuration and gateway command queue that the console holds to the end.
struct Tool {
    std::string base;
    std::string out;
    Config config;
    RecordQueue commands;
};
// The tool's command line (INSTALL_DIR OUT_PREFIX and at most `optional` more
// arguments); null after printing "usage: `usage`". Never destroyed.
Tool* arguments(int argc, char** argv, const char* usage, int optional = 0);
// openInstallation for the tool; with `pointBaseDir`, base_dir_info names INSTALL_DIR.
bool openInstallation(Tool& tool, bool pointBaseDir);
// The console on the tool's installation; null after saying where to look.
Main* console(Tool& tool);
// Runs the event loop for `ms` milliseconds.
void settle(int ms);
// Saves a picture of `w`, saying on stdout (or stderr) what was written.
bool save(QWidget& w, const std::string& path);

}  // namespace ostrel::shots
