// trend-shots INSTALL_DIR OUT_PREFIX
// Writes a day of five-minute reports of one demo tank (a pressure that
// drifts over its limit and back, a level that falls while the tank is
// drawn from, a reading lost now and then) into INSTALL_DIR/bin/data.db,
// opens its device history and saves OUT_PREFIX-trend.png of the chart tab
// and OUT_PREFIX-trend-zoomed.png of a closer look. Run it under Xvfb.

#include <QApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <string>

#include "ShotSupport.h"
#include "console/History.h"
#include "console/Main.h"
#include "console/TrendChart.h"
#include "core/Clock.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {

bool writeDay(int64_t now) {
    const char* const id = "2010004";
    bool ok = DBUtil::insertOrUpdateOne(
        "INSERT OR REPLACE INTO realtime_data (product_id, device_name, media, vessel_type, "
        "liquid_alarm, pressure_alarm, temperature_alarm, dataup_interval, update_time, time) "
        "VALUES (?, '4号液氩储罐', 2, 1, '15,95', '0.3,1.6', '-195,-150', 300, ?, ?)",
        {Value(id), Value(static_cast<long long>(now)), Value(static_cast<long long>(now))});
    StoreTransaction day;
    for (int i = 0; i < 288; ++i) {
        const int64_t t = now - 86400 + i * 300;
        const double hours = i / 12.0;
        const double level = 88.0 - hours * 2.6 + (hours > 15 ? (hours - 15) * 3.8 : 0);
        const double pressure =
            1.05 + 0.7 * std::exp(-std::pow((hours - 10.5) / 1.6, 2)) + 0.02 * std::sin(i * 0.7);
        const double temperature = -183.0 + 3 * std::sin(hours / 3.5);
        const bool lost = i % 71 == 35;
        const int pressureStatus = pressure > 1.6 ? 2 : 0;
        ok = DBUtil::insertOrUpdateOne(
                 "INSERT INTO his_data (product_id, time, create_time, percent, percent_status, "
                 "pressure, pressure_status, temperature, temperature_status) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {Value(id), Value(static_cast<long long>(t)), Value(static_cast<long long>(t)),
                  Value(lost ? -32768.0 : level), Value(level < 15 ? 1 : 0), Value(pressure),
                  Value(pressureStatus), Value(temperature), Value(0)}) &&
             ok;
    }
    return day.commit() && ok;
}

}  // namespace

int main(int argc, char** argv) {
    shots::Tool* tool = shots::arguments(argc, argv, "trend-shots INSTALL_DIR OUT_PREFIX");
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, true)) return 1;
    const std::string& base = tool->base;
    const std::string& out = tool->out;
    const int64_t now = Clock::instance().nowSeconds();
    if (!writeDay(now)) {
        std::fprintf(stderr, "cannot write the demo day into %s/bin/data.db\n", base.c_str());
        return 1;
    }
    Main* window = shots::console(*tool);
    if (!window) return 1;
    window->showMaximized();
    shots::settle(800);
    History dialog(window, QStringLiteral("2010004"));
    if (!dialog.built()) {
        std::fprintf(stderr, "the device history could not be built\n");
        return 1;
    }
    // The last day, as the operator would pick it.
    dialog.start_date->setDateTime(QDateTime::fromSecsSinceEpoch(now - 86400));
    dialog.end_date->setDateTime(QDateTime::fromSecsSinceEpoch(now));
    dialog.search_sub_btn();
    dialog.show();
    dialog.views->setCurrentWidget(dialog.chart);
    shots::settle(800);
    dialog.chart->resetZoom();
    shots::settle(500);
    bool ok = shots::save(dialog, out + "-trend.png");
    dialog.chart->zoom(0.3, 0.45);
    shots::settle(500);
    ok = shots::save(dialog, out + "-trend-zoomed.png") && ok;
    dialog.close();
    window->close();
    return ok ? 0 : 1;
}
