#include "platform/DesktopFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ostrel {

std::string DesktopFolder::path() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt gives an empty text only when no home folder is known either.
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Desktop");
    return QDir::fromNativeSeparators(QDir::cleanPath(folder)).toStdString();
}

bool DesktopFolder::exists() {
    const QFileInfo info(QString::fromStdString(path()));
    return info.exists() && info.isDir();
}

bool DesktopFolder::ensure(std::string* error) {
    const QString folder = QString::fromStdString(path());
    const QFileInfo info(folder);
    if (info.exists()) {
        if (info.isDir()) return true;
        if (error) *error = "the desktop folder " + folder.toStdString() + " is not a folder";
        return false;
    }
    if (QDir().mkpath(folder)) return true;
    if (error) *error = "the desktop folder " + folder.toStdString() + " cannot be created";
    return false;
}

}  // namespace ostrel
