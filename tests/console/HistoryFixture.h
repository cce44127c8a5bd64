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

// Points HOME (and XDG_CONFIG_HOME, where the desktop's own folder name is
// set) at a fresh folder for the life of the object. With `desktopName` the
// desktop setting names that folder under home (as "桌面" on a Chinese desktop),
// else the desktop folder is ~/Desktop.
class TempHome {
public:
    explicit TempHome(bool withDesktop = true, const std::string& desktopName = "");
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string home() const { return dir_.path(); }
    std::string desktop() const { return dir_.path() + "/" + desktopName_; }
    // Names of the files in the Desktop folder, sorted.
    std::vector<std::string> desktopFiles() const;

private:
    TempDir dir_;
    std::string desktopName_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
    bool hadHome_ = false;
    bool hadConfig_ = false;
};

}  // namespace ostrel::test
