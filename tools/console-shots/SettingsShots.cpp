// settings-shots INSTALL_DIR OUT_PREFIX
// Writes demo instruments with alarm limits, parameters and pending changes
// into INSTALL_DIR/bin/data.db, builds the console as start-up does and saves
// OUT_PREFIX-alarm-set.png, -alarm-set-refusal.png (limits out of range,
// refused by name), -pager-notice.png, -set.png, -set-end.png,
// -set-refused.png (an inverted limit pair on the configuration page),
// -about-version.png and -about-gateway.png.
// The page geometry follows the screen: run it under Xvfb with the size wanted.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <cstdio>
#include <string>

#include "ShotSupport.h"
#include "console/About.h"
#include "console/AlarmSet.h"
#include "console/Main.h"
#include "console/ModalRunner.h"
#include "console/Page_Obj.h"
#include "core/AppContext.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "store/DBUtil.h"

using namespace ostrel;

namespace {

struct Tank {
    const char* id;
    const char* name;
    const char* liquid;
    const char* pressure;
    const char* temperature;
};

const Tank TANKS[] = {
    {"2010006", "6号LNG储罐", "10,90", "0.2,1.6", "-196,60"},
    {"2010005", "5号二氧化碳罐", "15,85", "0.5,2.2", "-40,50"},
    {"2010004", "4号液氩储罐", "10,95", "0.2,1.6", "-196,60"},
    {"2010003", "3号液氧储罐", "20,90", "0.3,1.5", "-196,60"},
    {"2010002", "2号液氮储罐", "10,90", "0.2", ""},
    {"2010001", "1号LNG储罐", "5,95", "0.1,1.2", "-170,40"},
};

bool writeDemo(int64_t now) {
    bool ok = true;
    int number = 0;
    for (const Tank& t : TANKS) {
        ++number;
        ok = DBUtil::insertOrUpdateOne(
                 "INSERT OR REPLACE INTO realtime_data (product_id, device_name, liquid_alarm, "
                 "pressure_alarm, "
                 "temperature_alarm, media, dataup_interval, sys_switch, vessel_type, "
                 "nominal_volume, "
                 "vessel_diameter, psensor_type, pressure_stand_full, diffpressure_stand, "
                 "diffpressure_d3, "
                 "work_mode, gps_switch, update_time, create_time) VALUES "
                 "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {Value(t.id), Value(t.name), Value(t.liquid), Value(t.pressure),
                  *t.temperature ? Value(t.temperature) : Value(), Value(number % 4), Value(300),
                  Value(7), Value(number % 2), Value(30000), Value(2400), Value(1), Value(3.5),
                  Value(6.0), Value("0.0,1.52,3.04,4.56,6.08"), Value(0), Value(1),
                  Value(static_cast<long long>(now - 60)),
                  Value(static_cast<long long>(now - 86400))}) &&
             ok;
    }
    struct Pending {
        const char* id;
        const char* uri;
        const char* col;
        const char* val;
    };
    const Pending pending[] = {
        {"2010006", "p4", "pressure_alarm", "0.3,1.8"},
        {"2010005", "l6", "liquid_alarm", "20,80"},
        {"2010003", "t4", "temperature_alarm", "-183,45"},
        {"2010006", "s0", "dataup_interval", "600"},
        {"2010006", "m0", "media", "1"},
        {"2010006", "s8", "sys_switch", "23"},
    };
    for (const Pending& p : pending)
        ok = DBUtil::insertOrUpdateOne(
                 "INSERT INTO device_config_log (cloud_id, product_id, uri, col_name, val, status, "
                 "create_time, "
                 "creator_id) VALUES (0, ?, ?, ?, ?, '1', ?, 0)",
                 {Value(p.id), Value(p.uri), Value(p.col), Value(p.val),
                  Value(static_cast<long long>(now))}) &&
             ok;
    return ok;
}

// Answers the next message box after saving the whole screen with the box
// shown over the console, as the operator sees it.
void shootNextBox(const std::string& path, bool& ok) {
    ModalRunner::setHook([path, &ok](QDialog& dialog) {
        dialog.show();
        shots::settle(400);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const bool saved = screen.save(QString::fromStdString(path), "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
        ok = saved && ok;
        dialog.hide();
        return int(QDialog::Accepted);
    });
}

// Types a limit as the operator does: the editor counts as edited.
void type(QWidget* page, const char* editor, const char* text) {
    if (auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(editor))) {
        edit->setText(QString::fromUtf8(text));
        edit->setModified(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    shots::Tool* tool = shots::arguments(argc, argv, "settings-shots INSTALL_DIR OUT_PREFIX");
    if (!tool) return 2;
    QApplication app(argc, argv);
    if (!shots::openInstallation(*tool, false)) return 1;
    const std::string& base = tool->base;
    const std::string& out = tool->out;
    Config& config = tool->config;
    config.set("DEFAULT", "lora_version", Value("D2 LoRa-GW V1.3.7"));
    config.set("DATA", "lora_check_result", Value("-1"));
    config.set("DATA", "mode", Value("0"));
    if (!writeDemo(Clock::instance().nowSeconds())) {
        std::fprintf(stderr, "cannot write the demo data into %s/bin/data.db\n", base.c_str());
        return 1;
    }

    Main* window = shots::console(*tool);
    if (!window) return 1;
    window->showMaximized();
    shots::settle(1000);

    window->navigation_button(Main::AlarmSetPage)->click();
    shots::settle(500);
    // One pair being typed, as an operator would.
    if (auto* edit = window->page_widget(Main::AlarmSetPage)
                         ->findChild<QLineEdit*>(QStringLiteral("liquid_alarm_low")))
        edit->setText(QStringLiteral("12"));
    shots::settle(200);
    bool ok = shots::save(*window, out + "-alarm-set.png");

    // Limits beyond their ranges beside a valid pair: refused by name.
    QWidget* alarmPage = window->page_widget(Main::AlarmSetPage);
    type(alarmPage, "liquid_alarm_low", "10");
    type(alarmPage, "liquid_alarm_high", "150");
    type(alarmPage, "pressure_alarm_low", "0.3");
    type(alarmPage, "pressure_alarm_high", "1.8");
    type(alarmPage, "temperature_alarm_low", "-40");
    type(alarmPage, "temperature_alarm_high", "81");
    shootNextBox(out + "-alarm-set-refusal.png", ok);
    window->alarm_set_ui()->alarm_set_submit();
    // The pager's notice on the first page.
    shootNextBox(out + "-pager-notice.png", ok);
    window->alarm_set_ui()->page_controller({QStringLiteral("pre"), QStringLiteral("1")});
    ModalRunner::setHook({});
    window->alarm_set_ui()->alarm_reset_button();

    window->navigation_button(Main::SetPage)->click();
    shots::settle(600);
    ok = shots::save(*window, out + "-set.png") && ok;
    // The taller rows at the end of the table: calibration points and switches.
    if (auto* table = window->page_widget(Main::SetPage)
                          ->findChild<QTableWidget*>(QStringLiteral("body_table_block"))) {
        table->scrollToBottom();
        shots::settle(300);
        ok = shots::save(*window, out + "-set-end.png") && ok;
        table->scrollToTop();
        // A refused value: the box says what the row takes.
        for (int r = 0; r < table->rowCount(); ++r) {
            auto* edit = qobject_cast<QLineEdit*>(table->cellWidget(r, 2));
            auto* button = table->cellWidget(r, 3)
                               ? table->cellWidget(r, 3)->findChild<QPushButton*>()
                               : nullptr;
            if (!edit || !button || edit->objectName() != QStringLiteral("liquid_alarm")) continue;
            edit->setText(QStringLiteral("90,10"));
            shootNextBox(out + "-set-refused.png", ok);
            button->click();
            ModalRunner::setHook({});
        }
    }

    // The About dialog, opened from the head's button as the operator does.
    ModalRunner::setHook([&](QDialog& dialog) {
        auto* about = qobject_cast<About*>(&dialog);
        if (!about) return int(QDialog::Rejected);
        about->setPollIntervals(100, 100);
        about->show();
        shots::settle(500);
        ok = shots::save(*about, out + "-about-version.png") && ok;
        about->pageList()->setCurrentRow(1);
        about->checkGateway();
        {
            std::lock_guard<std::recursive_mutex> lock(Config::lock());
            config.set("DATA", "lora_check_result", Value("2"));
        }
        about->modeChoice()->setCurrentIndex(1);
        {
            std::lock_guard<std::recursive_mutex> lock(Config::lock());
            config.set("DATA", "mode", Value("1"));
        }
        shots::settle(600);
        ok = shots::save(*about, out + "-about-gateway.png") && ok;
        return int(QDialog::Accepted);
    });
    window->open_page(QStringLiteral("about"));
    ModalRunner::setHook({});
    window->close();
    return ok ? 0 : 1;
}
