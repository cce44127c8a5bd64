#pragma once
// The program's command line: without an option it runs the station; the
// options print, copy or upgrade something and exit. Arguments that are no
// option of ours (Qt's own, such as -platform) go on to the application object.
// Threading: main thread, before anything starts.

#include <string>

namespace ostrel {

struct CommandLine {
    enum class Action { Run, Help, Version, Backup, UpgradeConfig, Invalid };
    Action action = Action::Run;
    std::string file;   // FILE of --backup and --upgrade-config
    std::string error;  // what is wrong, for Invalid
};

CommandLine parseCommandLine(int argc, char** argv);

// The texts of --help and --version (one line: program name, version, schema version).
std::string usageText();
std::string versionText();

}  // namespace ostrel
