#pragma once
// The web service's certificate and the CA that signs it, made with the
// openssl tool in a folder at first run and reused afterwards.
// Threading: main thread only.

#include <QString>

class SimCertificates {
public:
    explicit SimCertificates(const QString& dir);
    // Makes whatever is missing; false with `error` set when openssl fails.
    bool ensure(QString* error);

    QString caFile() const { return dir_ + "/ca.pem"; }
    QString certFile() const { return dir_ + "/server.pem"; }
    QString keyFile() const { return dir_ + "/server.key"; }

private:
    bool openssl(const QStringList& args, QString* error);
    QString dir_;
};
