#include "WebSim.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

namespace {

constexpr int kMaxRequest = 1 << 20;

QByteArray reply(const QString& code, const QString& msg, const QJsonObject& body) {
    QJsonObject header{{"code", code}, {"msg", msg}};
    return QJsonDocument(QJsonObject{{"header", header}, {"body", body}})
        .toJson(QJsonDocument::Compact);
}

// The "header" object inside the request's "data" text, or an error text.
bool requestHeader(const QByteArray& body, QJsonObject* header, QString* error) {
    QJsonParseError pe;
    QJsonDocument outer = QJsonDocument::fromJson(body, &pe);
    if (!outer.isObject() || !outer.object().value("data").isString()) {
        *error = "body is not {\"data\": text}";
        return false;
    }
    QJsonDocument inner =
        QJsonDocument::fromJson(outer.object().value("data").toString().toUtf8(), &pe);
    if (!inner.isObject() || !inner.object().value("header").isObject()) {
        *error = "data is not {\"body\":{},\"header\":{...}}";
        return false;
    }
    *header = inner.object().value("header").toObject();
    return true;
}

}  // namespace

WebSim::WebSim(const SimOptions& options, SimLog& log) : options_(options), log_(log) {}

bool WebSim::start(const QString& certFile, const QString& keyFile, QString* error) {
    if (!QSslSocket::supportsSsl()) {
        *error = "Qt has no TLS support here";
        return false;
    }
    QFile c(certFile), k(keyFile);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + certFile + " or " + keyFile;
        return false;
    }
    certificate_ = QSslCertificate(c.readAll(), QSsl::Pem);
    key_ = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    if (certificate_.isNull() || key_.isNull()) {
        *error = "unusable certificate or key in " + certFile + ", " + keyFile;
        return false;
    }
    if (!listen(QHostAddress::LocalHost, options_.httpsPort)) {
        *error =
            "HTTPS listen 127.0.0.1:" + QString::number(options_.httpsPort) + ": " + errorString();
        return false;
    }
    options_.httpsPort = serverPort();  // the file address names the port actually used
    return true;
}

QPair<int, QByteArray> WebSim::answer(const SimOptions& o, const QByteArray& path,
                                      const QByteArray& body) {
    QJsonObject header;
    QString error;
    if (path != "/repeaterapp/getinfobyid" && path != "/repeaterapp/getupfileurl")
        return {404, reply("404404", "no such service", {})};
    if (!requestHeader(body, &header, &error)) return {200, reply("400001", error, {})};

    if (path == "/repeaterapp/getinfobyid") {
        const QJsonValue pid = header.value("pid");
        if (!pid.isDouble()) return {200, reply("400002", "pid is not a number", {})};
        const QString productId = QString::number(static_cast<qint64>(pid.toDouble()));
        auto it = o.instruments.find(productId);
        if (it != o.instruments.end())
            return {200, reply("000000", "success", QJsonObject::fromVariantMap(it->body))};
        if (o.anyInstrument) {
            QJsonObject made{{"product_id", productId},
                             {"device_name", "储罐-" + productId.right(4)},
                             {"vessel_no", "V-" + productId.right(4)},
                             {"product_version", "LT-PT"}};
            return {200, reply("000000", "success", made)};
        }
        return {200, reply("100404", "unknown instrument", {})};
    }
    const QString version = header.value("version").toString();
    if (header.value("param").toString() != "velmora_back" || version.isEmpty())
        return {200, reply("400003", "not an upgrade request", {})};
    const QString url = o.foreverUrl.isEmpty()
                            ? "https://127.0.0.1:" + QString::number(o.httpsPort) +
                                  "/files/ostrel-" + version + ".zip"
                            : o.foreverUrl;
    return {200, reply("000000", "success", QJsonObject{{"forever_url", url}})};
}

void WebSim::incomingConnection(qintptr fd) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    buffers_[socket] = QByteArray();
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        buffers_.remove(socket);
        socket->deleteLater();
    });
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) {
                for (const QSslError& e : errors) log_.line("https tls error: " + e.errorString());
            });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket->error() != QAbstractSocket::RemoteHostClosedError)
                    log_.line("https connection: " + socket->errorString());
            });
    socket->startServerEncryption();
}

void WebSim::readRequest(QSslSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (buffer.size() > kMaxRequest) {
        log_.line("https request too large, connection closed");
        socket->abort();
        return;
    }
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    int length = 0;
    for (const QByteArray& l : lines)
        if (l.toLower().startsWith("content-length:")) length = l.mid(15).trimmed().toInt();
    if (buffer.size() < end + 4 + length) return;
    const QByteArray method = first.value(0);
    const QByteArray path = first.value(1);
    const QByteArray body = buffer.mid(end + 4, length);
    log_.line("https in: " + QString::fromLatin1(method + " " + path) + " " +
              QString::fromUtf8(body));
    QPair<int, QByteArray> a = method == "POST" ? answer(options_, path, body)
                                                : qMakePair(405, reply("405405", "POST only", {}));
    log_.line(QString("https out: %1 %2").arg(a.first).arg(QString::fromUtf8(a.second)));
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(a.first) + (a.first == 200 ? " OK" : " Error") +
        "\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(a.second.size()) + "\r\nConnection: close\r\n\r\n" + a.second;
    buffer.clear();
    socket->write(out);
    socket->disconnectFromHost();
}
