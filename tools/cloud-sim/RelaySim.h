#pragma once
// The simulated cloud relay: a UDP socket on 127.0.0.1 that answers every
// datagram with an acknowledgement, now and then with content.
// Threading: main thread only (event-driven).

#include <QObject>
#include <QUdpSocket>

#include "SimLog.h"
#include "SimOptions.h"

class RelaySim : public QObject {
public:
    RelaySim(const SimOptions& options, SimLog& log);
    bool start(QString* error);
    quint16 port() const { return socket_.localPort(); }
    void setSilent(bool silent) { options_.silent = silent; }

    // The reply to the `count`-th datagram (1-based) under these options.
    static QByteArray replyFor(const SimOptions& options, const QByteArray& datagram, int count);

private:
    void readPending();

    SimOptions options_;
    SimLog& log_;
    QUdpSocket socket_;
    int count_ = 0;
};
