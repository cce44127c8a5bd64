// console-shots INSTALL_DIR OUT_PREFIX
// Fills INSTALL_DIR/bin/data.db with the demo fleet, builds the console as
// start-up does, and saves OUT_PREFIX-monitor.png, -tank-list.png, the
// pictures of the other three pages, -alarm.png and -screen.png. The page geometry follows the
// screen, so run it under Xvfb with the screen size wanted.

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>

#include "DemoFleet.h"
#include "ShotSupport.h"
#include "console/Alarm.h"
#include "console/Main.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"

using namespace ostrel;

int main(int argc, char** argv) {
    shots::Tool* tool = shots::arguments(argc, argv, "console-shots INSTALL_DIR OUT_PREFIX");
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, true)) return 1;
    const std::string& base = tool->base;
    const std::string& out = tool->out;
    Config& config = tool->config;
    RecordQueue& commands = tool->commands;
    if (!demo::writeDemoFleet(Clock::instance().nowSeconds())) {
        std::fprintf(stderr, "cannot write the demo fleet into %s/bin/data.db\n", base.c_str());
        return 1;
    }

    Main* window = shots::console(*tool);
    if (!window) return 1;
    window->showMaximized();
    shots::settle(1500);
    bool ok = shots::save(*window, out + "-monitor.png");
    window->navigation_button(Main::TankListPage)->click();
    shots::settle(800);
    ok = shots::save(*window, out + "-tank-list.png") && ok;
    const char* const others[] = {"-alarm-history.png", "-alarm-set.png", "-set.png"};
    for (int page = Main::AlarmHistoryPage; page <= Main::SetPage; ++page) {
        window->navigation_button(page)->click();
        shots::settle(500);
        ok = shots::save(*window, out + others[page - Main::AlarmHistoryPage]) && ok;
    }

    window->navigation_button(Main::MonitorPage)->click();
    shots::settle(300);
    Record alarm{{"product_id", "2010003"},
                 {"alarm_message", "液位高 报警"},
                 {"device_name", "3号液氧储罐"},
                 {"alarm_field", List{Value("percent")}},
                 {"time", static_cast<long long>(Clock::instance().nowSeconds() - 30)},
                 {"pid", "2010003"}};
    Alarm popup(alarm, config, commands);
    popup.show();
    shots::settle(800);
    ok = shots::save(popup, out + "-alarm.png") && ok;
    // The whole screen with the pop-up over the console.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const bool shot = screen->grabWindow(0).save(QString::fromStdString(out + "-screen.png"));
        std::fprintf(shot ? stdout : stderr, "%s %s-screen.png\n",
                     shot ? "wrote" : "could not write", out.c_str());
    }
    popup.close_alert("2010003");
    window->close();
    return ok ? 0 : 1;
}
