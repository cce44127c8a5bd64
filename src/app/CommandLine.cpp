#include "app/CommandLine.h"

#include <cstring>

#include "core/settings.h"
#include "store/SchemaMigration.h"

namespace ostrel {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine out;
    bool others = false;
    auto take = [&](CommandLine::Action action, const std::string& option) {
        if (out.action != CommandLine::Action::Run) {
            out.action = CommandLine::Action::Invalid;
            out.error = "only one option at a time (" + option + ")";
            return false;
        }
        out.action = action;
        return true;
    };
    for (int i = 1; i < argc && out.action != CommandLine::Action::Invalid; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            take(CommandLine::Action::Help, arg);
        } else if (arg == "--version") {
            take(CommandLine::Action::Version, arg);
        } else if (arg == "--backup" || arg == "--upgrade-config" ||
                   arg.rfind("--backup=", 0) == 0 || arg.rfind("--upgrade-config=", 0) == 0) {
            const bool backup = arg.rfind("--backup", 0) == 0;
            const std::string name = backup ? "--backup" : "--upgrade-config";
            if (!take(backup ? CommandLine::Action::Backup : CommandLine::Action::UpgradeConfig,
                      name))
                break;
            if (arg.size() > name.size()) {
                out.file = arg.substr(name.size() + 1);
            } else if (i + 1 < argc) {
                out.file = argv[++i];
            }
            if (out.file.empty()) {
                out.action = CommandLine::Action::Invalid;
                out.error = name + " needs a FILE";
            }
        } else if (arg.rfind("--", 0) == 0) {
            // A mistyped option must not start a second station.
            out.action = CommandLine::Action::Invalid;
            out.error = "unknown option " + arg;
        } else {
            others = true;
        }
    }
    if (others && out.action != CommandLine::Action::Run &&
        out.action != CommandLine::Action::Invalid) {
        out.action = CommandLine::Action::Invalid;
        out.error = "the options take no further arguments";
    }
    return out;
}

std::string usageText() {
    return "Usage: ostrel-cloud [OPTION]\n"
           "Station monitor for pressurised gas storage tanks. Without an option it runs the\n"
           "station: the gateway link on the serial port of conf/config.ini, the processing,\n"
           "the cloud relay and the operator console. Its files lie beside the program:\n"
           "conf/config.ini, bin/data.db, log/ and static/.\n"
           "\n"
           "  --backup FILE          write a consistent copy of bin/data.db to FILE (also while\n"
           "                         the station runs) and exit\n"
           "  --upgrade-config FILE  add the keys of the shipped configuration FILE that\n"
           "                         conf/config.ini lacks, take its version, keep every other\n"
           "                         line (the package and cmake --install run it) and exit\n"
           "  --version              print the version and exit\n"
           "  --help                 print this help and exit\n"
           "\n"
           "Exit status: 0 when the window was closed or the option did its work; 1 when the\n"
           "start or the option failed (the reason is on standard error and, for a start,\n"
           "in log/error.log); 2 for a wrong command line.\n";
}

std::string versionText() {
    return std::string("ostrel-cloud ") + settings::BUILD_VERSION + " (database schema version " +
           std::to_string(currentSchemaVersion()) + ")\n";
}

}  // namespace ostrel
