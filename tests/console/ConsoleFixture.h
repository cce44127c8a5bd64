#pragma once
// A console under test: a temporary installation with the shipped style sheet
// and pictures, a fixed desktop size, a manual clock and helpers that write
// instrument rows into its database.

#include <QSize>

#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/Value.h"
#include "support/ManualClock.h"
#include "support/TestEnv.h"

namespace ostrel {
class Main;
}

namespace ostrel::test {

class ConsoleFixture {
public:
    // Now, as the manual clock reads it (seconds since the epoch).
    static constexpr int64_t NOW = 1700000000;

    explicit ConsoleFixture(QSize desktop = QSize(1920, 1080));
    ~ConsoleFixture();

    TestInstall& install() { return install_; }
    ManualClock& clock() { return *clock_; }

    // A realtime_data row of a normal, online instrument "20<n>" with the
    // given fields replaced or added.
    static Record device(uint32_t number, const Record& fields = {});
    void addDevice(const Record& row);
    void updateDevice(const std::string& productId, const Record& changes);
    void removeDevice(const std::string& productId);
    Record deviceRow(const std::string& productId);

    // The main window as start-up builds it; null when that fails.
    std::unique_ptr<Main> makeMain();

    std::string openAlarmList();
    size_t errorLines() const { return install_.errorLogLines(); }

private:
    TestInstall install_;
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace ostrel::test
