#include "RelaySim.h"

#include <QHostAddress>
#include <QNetworkDatagram>

namespace {

QString quoted(const QString& text) {
    QString out = "'";
    for (QChar c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

QString record(qint64 id, const QString& productId, const QString& uri, const QString& param,
               const QString& val) {
    return "{'id': " + QString::number(id) + ", 'product_id': " + quoted(productId) +
           ", 'uri': " + quoted(uri) + ", 'param': " + quoted(param) + ", 'val': " + quoted(val) +
           "}";
}

}  // namespace

RelaySim::RelaySim(const SimOptions& options, SimLog& log) : options_(options), log_(log) {
    connect(&socket_, &QUdpSocket::readyRead, this, [this] { readPending(); });
}

bool RelaySim::start(QString* error) {
    if (!socket_.bind(QHostAddress(QHostAddress::LocalHost), options_.udpPort)) {
        *error = "UDP bind 127.0.0.1:" + QString::number(options_.udpPort) + ": " +
                 socket_.errorString();
        return false;
    }
    return true;
}

QByteArray RelaySim::replyFor(const SimOptions& o, const QByteArray& datagram, int count) {
    const QByteArray id = datagram.size() >= 4 ? datagram.mid(2, 2) : QByteArray(2, '\0');
    auto content = [&](const QByteArray& payload) {
        return QByteArray("\x60\x45", 2) + id + QByteArray("\xFF", 1) + payload;
    };
    if (o.closeEvery > 0 && count % o.closeEvery == 0) return content(o.configProduct.toUtf8());
    if (o.upgradeEvery > 0 && count % o.upgradeEvery == 0)
        return content(
            ("[" + record(o.upgradeId, o.upgradeMachex, "v0", "velmora_back", o.upgradeVersion) +
             "]")
                .toUtf8());
    if (o.configEvery > 0 && count % o.configEvery == 0)
        return content(
            ("[" + record(o.configId, o.configProduct, o.configUri, o.configParam, o.configVal) +
             "]")
                .toUtf8());
    return QByteArray("\x60\x44", 2) + id;
}

void RelaySim::readPending() {
    while (socket_.hasPendingDatagrams()) {
        QNetworkDatagram d = socket_.receiveDatagram(65536);
        if (d.isNull()) break;
        ++count_;
        log_.line(QString("udp in #%1 from %2:%3 (%4 bytes): %5")
                      .arg(count_)
                      .arg(d.senderAddress().toString())
                      .arg(d.senderPort())
                      .arg(d.data().size())
                      .arg(QString::fromLatin1(d.data().toHex())));
        if (options_.silent) {
            log_.line(QString("udp #%1 not answered (silent)").arg(count_));
            continue;
        }
        const QByteArray reply = replyFor(options_, d.data(), count_);
        socket_.writeDatagram(reply, d.senderAddress(), static_cast<quint16>(d.senderPort()));
        log_.line(QString("udp out #%1: %2").arg(count_).arg(QString::fromLatin1(reply.toHex())));
    }
}
