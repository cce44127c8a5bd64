#pragma once
// What the screenshot tools share: opening an installation as start-up does,
// letting the widgets settle, and saving a picture.
// Threading: GUI thread only.

#include <string>

#include "core/AppContext.h"
#include "core/Config.h"

class QWidget;

namespace ostrel::shots {

// Opens INSTALL_DIR's error log, configuration and database for the console,
// with no open alarm pop-up; says on stderr why when it cannot.
bool openInstallation(const std::string& base, Config& config, RecordQueue& commands);
// Runs the event loop for `ms` milliseconds.
void settle(int ms);
// Saves a picture of `w`, saying on stdout (or stderr) what was written.
bool save(QWidget& w, const std::string& path);

}  // namespace ostrel::shots
