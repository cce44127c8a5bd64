// ostrel-cloud-sim: the cloud relay and web service on 127.0.0.1 for the demo
// and the end-to-end tests. Options: --help.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>

#include "RelaySim.h"
#include "SimCertificates.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "WebSim.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SimOptions options;
    QString error;
    if (!SimOptions::parse(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return error.startsWith("Usage:") ? 0 : 2;
    }
    SimLog log;
    if (!log.open(options.logPath)) {
        std::fprintf(stderr, "cannot open log %s\n", options.logPath.toLocal8Bit().constData());
        return 1;
    }
    SimCertificates certs(options.certDir);
    if (!certs.ensure(&error)) {
        log.line("certificates: " + error);
        return 1;
    }
    RelaySim relay(options, log);
    if (!relay.start(&error)) {
        log.line(error);
        return 1;
    }
    WebSim web(options, log);
    if (!web.start(certs.certFile(), certs.keyFile(), &error)) {
        log.line(error);
        return 1;
    }
    log.line(QString("udp listening on 127.0.0.1:%1").arg(relay.port()));
    log.line(QString("https listening on 127.0.0.1:%1").arg(web.serverPort()));
    log.line("ca file: " + certs.caFile());
    log.line(options.silent ? "relay silent" : "relay answering");

    // Commands on stdin, one a line: silent, answer, quit.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            input.setEnabled(false);  // stdin closed: keep serving
            return;
        }
        const QStringList commands =
            QString::fromUtf8(buf, static_cast<int>(n)).split('\n', Qt::SkipEmptyParts);
        for (const QString& raw : commands) {
            const QString c = raw.trimmed();
            if (c == "silent") {
                relay.setSilent(true);
                log.line("relay silent");
            } else if (c == "answer") {
                relay.setSilent(false);
                log.line("relay answering");
            } else if (c == "quit") {
                log.line("quit");
                app.quit();
            } else if (!c.isEmpty()) {
                log.line("unknown command: " + c);
            }
        }
    });
    return app.exec();
}
