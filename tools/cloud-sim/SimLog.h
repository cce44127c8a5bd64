#pragma once
// The simulator's log: one time-stamped line per event, to stdout or a file.
// Threading: main thread only.

#include <QFile>
#include <QString>

class SimLog {
public:
    // Empty path: stdout.
    bool open(const QString& path);
    void line(const QString& text);

private:
    QFile file_;
};
