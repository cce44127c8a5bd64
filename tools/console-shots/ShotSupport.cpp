#include "ShotSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

#include "console/Main.h"
#include "core/ErrorLog.h"
#include "platform/FileSystem.h"
#include "store/DBUtil.h"

namespace ostrel::shots {

bool openInstallation(const std::string& base, Config& config, RecordQueue& commands) {
    Config::setFileWriter(&platform::writeFileAtomically);
    if (!ErrorLog::open(base)) {
        std::fprintf(stderr, "cannot open %s/log/error.log\n", base.c_str());
        return false;
    }
    std::string error;
    if (!config.load(base + "/conf/config.ini", &error)) {
        std::fprintf(stderr, "cannot read the configuration: %s\n", error.c_str());
        return false;
    }
    config.set("DATA", "alarm_alert_number", Value(""));
    AppContext& ctx = AppContext::instance();
    ctx.baseDir = base;
    ctx.config = &config;
    ctx.commandQueue = &commands;
    DBUtil::setDatabasePath(base + "/bin/data.db");
    return true;
}

Tool* arguments(int argc, char** argv, const char* usage, int optional) {
    if (argc < 3 || argc > 3 + optional) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return nullptr;
    }
    auto* tool = new Tool;
    tool->base = argv[1];
    tool->out = argv[2];
    return tool;
}

bool openInstallation(Tool& tool, bool pointBaseDir) {
    if (!openInstallation(tool.base, tool.config, tool.commands)) return false;
    if (pointBaseDir) tool.config.set("DEFAULT", "base_dir_info", Value(tool.base));
    return true;
}

Main* console(Tool& tool) {
    Main* window = Main::create(tool.config, tool.commands);
    if (!window)
        std::fprintf(stderr, "the console could not be built (see %s/log/error.log)\n",
                     tool.base.c_str());
    return window;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget& w, const std::string& path) {
    const bool ok = w.grab().save(QString::fromStdString(path));
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

}  // namespace ostrel::shots
