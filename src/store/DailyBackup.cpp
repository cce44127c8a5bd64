#include "store/DailyBackup.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>

#include "core/Config.h"
#include "core/ErrorLog.h"
#include "core/settings.h"
#include "store/DatabaseBackup.h"

namespace ostrel {

namespace fs = std::filesystem;

DailyBackup::DailyBackup(Config* config, std::string baseDir)
    : config_(config), baseDir_(std::move(baseDir)) {}

std::string DailyBackup::fileNameFor(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char day[16] = {};
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return std::string("data-") + day + ".db";
}

std::vector<std::string> DailyBackup::copiesIn(const std::string& dir) {
    static const std::regex name("data-[0-9]{8}\\.db");
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (std::regex_match(file, name) && it->is_regular_file(ec)) out.push_back(file);
    }
    std::sort(out.rbegin(), out.rend());
    return out;
}

void DailyBackup::housekeeping(int64_t now) {
    try {
        const std::string today = fileNameFor(now);
        if (today == doneDay_ || now < nextAttempt_ || !config_) return;
        const std::string dirText = config_->text("DEFAULT", "backup_dir").value_or("");
        if (dirText.empty()) {
            doneDay_ = today;  // off; looked at again tomorrow
            return;
        }
        fs::path dir(dirText);
        if (dir.is_relative()) dir = fs::path(baseDir_) / dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        const std::string target = (dir / today).string();
        if (!fs::exists(target, ec)) {
            BackupResult copy = backupDatabase(baseDir_ + settings::db_file_path, target);
            if (!copy.ok) {
                nextAttempt_ = now + retrySeconds;
                OSTREL_ERROR("daily backup into " + dir.string() + " failed: " + copy.error +
                             "; next attempt in an hour");
                return;
            }
            ErrorLog::infoLog("daily backup written: " + target + " (" +
                              std::to_string(copy.bytes) + " bytes)");
        }
        doneDay_ = today;

        const auto keep = config_->integer("DEFAULT", "backup_keep");
        if (!keep || *keep < 1) {
            OSTREL_ERROR("DEFAULT backup_keep is not a whole number of at least 1: no copy in " +
                         dir.string() + " is deleted");
            return;
        }
        const std::vector<std::string> copies = copiesIn(dir.string());
        for (size_t i = static_cast<size_t>(*keep); i < copies.size(); ++i) {
            if (!fs::remove(dir / copies[i], ec) && ec)
                OSTREL_ERROR("cannot delete the old backup " + (dir / copies[i]).string() + ": " +
                             ec.message());
        }
    } catch (...) {
        nextAttempt_ = now + retrySeconds;
        OSTREL_LOG_CAUGHT();
    }
}

}  // namespace ostrel
