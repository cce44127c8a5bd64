#include "app/QtMessageLog.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "core/ErrorLog.h"

namespace ostrel {

namespace {

QtMessageHandler previousHandler = nullptr;

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        // Qt ends the process right after a fatal message: the entry is the only
        // trace the station's own log gets of why it did not start.
        const std::string text = std::string(type == QtFatalMsg ? "Qt fatal: " : "Qt critical: ") +
                                 message.toStdString();
        ErrorLog::errorLog(context.file ? context.file : "qt", context.file ? context.line : 0,
                           text);
        std::fflush(nullptr);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void routeQtMessagesToErrorLog() {
    QtMessageHandler previous = qInstallMessageHandler(handleQtMessage);
    if (previous != handleQtMessage) previousHandler = previous;
}

}  // namespace ostrel
