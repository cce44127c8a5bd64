#include "support/HttpsPeer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <chrono>

namespace ostrel::test {

namespace {

// Hands accepted descriptors over instead of wrapping them in plain sockets.
class DescriptorServer : public QTcpServer {
public:
    std::vector<qintptr> pending;

protected:
    void incomingConnection(qintptr fd) override { pending.push_back(fd); }
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Reads one request (headers and a Content-Length body) with bounded waits.
bool readRequest(QSslSocket& s, HttpsPeer::Request* req) {
    QByteArray data;
    int headerEnd = -1;
    // Bytes decrypted during the handshake are already buffered: read before waiting.
    data += s.readAll();
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > 1 << 20 || !s.waitForReadyRead(3000)) return false;
        data += s.readAll();
    }
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 2) return false;
    req->method = first[0].toStdString();
    req->path = first[1].toStdString();
    for (int i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        req->headers[lower(lines[i].left(colon).trimmed().toStdString())] =
            lines[i].mid(colon + 1).trimmed().toStdString();
    }
    size_t length = 0;
    auto it = req->headers.find("content-length");
    if (it != req->headers.end()) length = std::stoul(it->second);
    QByteArray body = data.mid(headerEnd + 4);
    while (static_cast<size_t>(body.size()) < length) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(3000)) return false;
        body += s.readAll();
    }
    req->body = body.toStdString();
    return true;
}

}  // namespace

HttpsPeer::HttpsPeer(const TestCa::ServerCert& cert) {
    thread_ = std::thread([this, cert] { serve(cert); });
    // serve() sets port_ (or leaves it 0) before it starts waiting.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && !stop_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpsPeer::~HttpsPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void HttpsPeer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void HttpsPeer::setResponse(Response response) {
    setHandler([response](const Request&) { return response; });
}

std::vector<HttpsPeer::Request> HttpsPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpsPeer::serve(const TestCa::ServerCert& cert) {
    QFile certFile(QString::fromStdString(cert.certFile));
    QFile keyFile(QString::fromStdString(cert.keyFile));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        stop_ = true;
        return;
    }
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    DescriptorServer server;
    if (certificate.isNull() || key.isNull() || !server.listen(QHostAddress::LocalHost, 0)) {
        stop_ = true;
        return;
    }
    port_ = server.serverPort();
    while (!stop_) {
        server.waitForNewConnection(20);
        std::vector<qintptr> fds;
        fds.swap(server.pending);
        for (qintptr fd : fds) {
            QSslSocket s;
            if (!s.setSocketDescriptor(fd)) continue;
            s.setLocalCertificate(certificate);
            s.setPrivateKey(key);
            s.startServerEncryption();
            if (!s.waitForEncrypted(3000)) {
                ++failedHandshakes_;
                continue;
            }
            Request req;
            if (!readRequest(s, &req)) continue;
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
                handler = handler_;
            }
            Response resp = handler ? handler(req) : Response{404, "", 0};
            auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(resp.delayMillis);
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stop_) break;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + " " +
                             reason(resp.status) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(static_cast<qulonglong>(resp.body.size())) +
                             "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(resp.body);
            s.write(out);
            s.waitForBytesWritten(3000);
            s.disconnectFromHost();
            if (s.state() != QAbstractSocket::UnconnectedState) s.waitForDisconnected(1000);
        }
    }
}

}  // namespace ostrel::test
