#pragma once
// Helpers for the history page tests: history rows written in one
// transaction, a temporary home folder with or without a Desktop folder, and
// the workbooks found there.

#include <QByteArray>

#include <string>
#include <vector>

#include "core/Value.h"
#include "support/TestEnv.h"

namespace ostrel::test {

// A his_data row of instrument "20<number>" at `time` with normal statuses;
// `fields` replaces or adds columns.
Record historyRow(uint32_t number, int64_t time, const Record& fields = {});
// Inserts all rows in one transaction; fails the test on error.
void addHistory(const std::string& dbPath, const Records& rows);

// Points HOME at a fresh folder for the life of the object.
class TempHome {
public:
    explicit TempHome(bool withDesktop = true);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string desktop() const { return dir_.path() + "/Desktop"; }
    // Names of the files in the Desktop folder, sorted.
    std::vector<std::string> desktopFiles() const;

private:
    TempDir dir_;
    QByteArray oldHome_;
    bool hadHome_ = false;
};

}  // namespace ostrel::test
