#include "SimLog.h"

#include <QDateTime>

#include <cstdio>

bool SimLog::open(const QString& path) {
    if (path.isEmpty()) return file_.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    file_.setFileName(path);
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void SimLog::line(const QString& text) {
    const QString stamped =
        QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz") + " " + text + "\n";
    file_.write(stamped.toUtf8());
    file_.flush();
}
