#pragma once
// The simulated cloud web service: HTTPS on 127.0.0.1 with the simulator's
// certificate, answering getinfobyid and getupfileurl.
// Threading: main thread only (event-driven).

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include "SimLog.h"
#include "SimOptions.h"

class QSslSocket;

class WebSim : public QTcpServer {
public:
    WebSim(const SimOptions& options, SimLog& log);
    bool start(const QString& certFile, const QString& keyFile, QString* error);

    // Status and JSON body answering a POST of `body` to `path`.
    static QPair<int, QByteArray> answer(const SimOptions& options, const QByteArray& path,
                                         const QByteArray& body);

protected:
    void incomingConnection(qintptr fd) override;

private:
    void readRequest(QSslSocket* socket);

    SimOptions options_;
    SimLog& log_;
    QSslCertificate certificate_;
    QSslKey key_;
    QMap<QSslSocket*, QByteArray> buffers_;
};
