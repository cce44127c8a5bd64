#include "platform/DesktopFolder.h"

#include <QDir>
#include <QFileInfo>

namespace ostrel {

std::string DesktopFolder::path() {
    // QDir::homePath is $HOME on POSIX systems and the user profile folder on Windows.
    return QDir::fromNativeSeparators(QDir::homePath()).toStdString() + "/Desktop";
}

bool DesktopFolder::exists() {
    const QFileInfo info(QString::fromStdString(path()));
    return info.exists() && info.isDir();
}

}  // namespace ostrel
