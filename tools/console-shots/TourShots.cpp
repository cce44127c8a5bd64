// tour-shots INSTALL_DIR OUT_PREFIX [PRODUCT_ID]
// Walks the console of an installation as an operator would, with the data it
// holds (nothing is added to its database): every page, the record tabs, the
// About dialog's pages, the device history of PRODUCT_ID (default: the first
// tank) over the last hour with its chart tab, and the alarm pop-ups of up to
// three tanks open at once. It rewrites conf/config.ini as the console does
// (the open-alarm list): point it at a copy of a running station
// (cp -a), not at the station itself. Run it under Xvfb with the screen size
// wanted.

#include <QApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ShotSupport.h"
#include "console/About.h"
#include "console/Alarm.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/RecordTabs.h"
#include "console/TrendChart.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {
bool screen(const std::string& path) {
    QScreen* s = QGuiApplication::primaryScreen();
    const bool ok = s && s->grabWindow(0).save(QString::fromStdString(path));
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    shots::Tool* tool =
        shots::arguments(argc, argv, "tour-shots INSTALL_DIR OUT_PREFIX [PRODUCT_ID]", 1);
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, false)) return 1;
    const std::string& out = tool->out;
    Config& config = tool->config;
    RecordQueue& commands = tool->commands;
    Main* window = shots::console(*tool);
    if (!window) return 1;
    window->showMaximized();
    shots::settle(1500);
    screen(out + "-0-monitor.png");
    const char* names[] = {"monitor", "tank-list", "alarm-history", "alarm-set", "set"};
    for (int page = Main::TankListPage; page <= Main::SetPage; ++page) {
        window->navigation_button(page)->click();
        shots::settle(700);
        screen(out + "-" + std::to_string(page) + "-" + names[page] + ".png");
        if (page == Main::AlarmHistoryPage && window->record_tabs()) {
            window->record_tabs()->tab_bar()->setCurrentIndex(RecordTabs::JournalTab);
            shots::settle(700);
            screen(out + "-2b-journal.png");
            window->record_tabs()->tab_bar()->setCurrentIndex(RecordTabs::ConfigTab);
            shots::settle(700);
            screen(out + "-2c-config-log.png");
            window->record_tabs()->tab_bar()->setCurrentIndex(RecordTabs::HistoryTab);
        }
    }
    window->navigation_button(Main::MonitorPage)->click();
    shots::settle(500);

    {
        About about(window);
        about.show();
        for (int i = 0; i < about.pageList()->count(); ++i) {
            about.pageList()->setCurrentRow(i);
            shots::settle(500);
            screen(out + "-about-" + std::to_string(i) + ".png");
        }
        about.close();
    }

    Records ids =
        DBUtil::executeQuery("SELECT product_id FROM realtime_data ORDER BY product_id LIMIT 3");
    const QString first =
        argc > 3 ? QString(argv[3])
                 : (ids.empty() ? QString("2010001")
                                : QString::fromStdString(ids[0]["product_id"].toText()));
    {
        History dialog(window, first);
        if (dialog.built()) {
            const int64_t now = Clock::instance().nowSeconds();
            dialog.start_date->setDateTime(QDateTime::fromSecsSinceEpoch(now - 3600));
            dialog.end_date->setDateTime(QDateTime::fromSecsSinceEpoch(now + 60));
            dialog.search_sub_btn();
            dialog.show();
            shots::settle(800);
            screen(out + "-history-table.png");
            dialog.views->setCurrentWidget(dialog.chart);
            shots::settle(800);
            screen(out + "-history-chart.png");
            dialog.close();
        }
    }

    // Tanks in alarm first.
    const Records alarming = DBUtil::executeQuery(
        "SELECT product_id FROM realtime_data ORDER BY (coalesce(pressure_status, 0) NOT IN (0, 4) "
        "OR "
        "coalesce(percent_status, 0) NOT IN (0, 4)) DESC, product_id LIMIT 3");
    std::vector<std::unique_ptr<Alarm>> popups;
    for (const Record& r : alarming) {
        const std::string id = r.get("product_id").toText();
        Records rows =
            DBUtil::executeQuery("SELECT * FROM realtime_data WHERE product_id = ?", {Value(id)});
        if (rows.empty()) continue;
        Record alarm = Main::alarm_record(id, rows[0]);
        alarm["alarm_detail"] = Value(Main::alarm_detail(rows[0], rows[0]));
        alarm["device_name"] = rows[0]["device_name"];
        alarm["time"] = rows[0]["time"];
        alarm["pid"] = Value(id);
        popups.push_back(std::make_unique<Alarm>(alarm, config, commands, window));
        popups.back()->show();
        shots::settle(400);
    }
    shots::settle(600);
    screen(out + "-popups.png");
    for (auto& p : popups) p->close();
    popups.clear();
    window->close();
    return 0;
}
