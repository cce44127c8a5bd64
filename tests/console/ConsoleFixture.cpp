#include "ConsoleFixture.h"

#include <QtTest>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "console/Main.h"
#include "console/ModalRunner.h"
#include "core/Config.h"
#include "support/SqliteRows.h"

namespace ostrel::test {

namespace fs = std::filesystem;

ConsoleFixture::ConsoleFixture(QSize desktop)
    : install_(true), clock_(std::make_shared<ManualClock>(NOW * 1000)) {
    if (!fs::exists(install_.dbPath())) throw std::runtime_error("the built database is missing");
    fs::copy(sourceDir() + "/resources/static", install_.base() + "/static",
             fs::copy_options::recursive);
    Clock::install(clock_);
    Main::overrideDesktopSize(desktop);
    ModalRunner::setHook({});
}

ConsoleFixture::~ConsoleFixture() {
    ModalRunner::setHook({});
    Main::overrideDesktopSize(std::nullopt);
    Clock::install(nullptr);
}

Record ConsoleFixture::device(uint32_t number, const Record& fields) {
    Record row{
        {"product_id", "20" + std::to_string(number)},
        {"device_name", "罐" + std::to_string(number)},
        {"update_time", static_cast<long long>(NOW - 60)},
        {"create_time", static_cast<long long>(NOW - 86400)},
        {"dataup_interval", 300},
        {"percent", 50.0},
        {"percent_status", 0},
        {"pressure", 0.5},
        {"pressure_status", 0},
        {"temperature", -162.0},
        {"temperature_status", 0},
        {"quality", 1234.5},
        {"quality_status", 0},
        {"liquid_height", 120},
        {"media", 0},
        {"signal", 200},
        {"vessel_type", 0},
        {"nominal_volume", 30000},
        {"pressure_confirm", 0},
        {"temperature_confirm", 0},
        {"percent_confirm", 0},
    };
    for (const auto& [key, value] : fields) row.set(key, value);
    return row;
}

void ConsoleFixture::addDevice(const Record& row) {
    std::string error;
    if (!insertRow(install_.dbPath(), "realtime_data", row, &error)) QFAIL(error.c_str());
}

void ConsoleFixture::updateDevice(const std::string& productId, const Record& changes) {
    std::string error;
    if (!updateRows(install_.dbPath(), "realtime_data", changes, "product_id", Value(productId),
                    &error))
        QFAIL(error.c_str());
}

void ConsoleFixture::removeDevice(const std::string& productId) {
    std::string error;
    if (!deleteRows(install_.dbPath(), "realtime_data", "product_id", Value(productId), &error))
        QFAIL(error.c_str());
}

Record ConsoleFixture::deviceRow(const std::string& productId) {
    auto rows = selectRows(install_.dbPath(), "SELECT * FROM realtime_data WHERE product_id = ?",
                           {Value(productId)});
    if (!rows || rows->empty()) return Record();
    return rows->front();
}

std::unique_ptr<Main> ConsoleFixture::makeMain() {
    return std::unique_ptr<Main>(Main::create(install_.config(), install_.commandQueue()));
}

std::string ConsoleFixture::openAlarmList() {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    return install_.config().text("DATA", "alarm_alert_number").value_or("");
}

}  // namespace ostrel::test
