#include "SimCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

SimCertificates::SimCertificates(const QString& dir) : dir_(QFileInfo(dir).absoluteFilePath()) {}

bool SimCertificates::openssl(const QStringList& args, QString* error) {
    QProcess p;
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error =
            "openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool SimCertificates::ensure(QString* error) {
    if (!QDir().mkpath(dir_)) {
        *error = "cannot create " + dir_;
        return false;
    }
    const QString caKey = dir_ + "/ca.key";
    if (!QFile::exists(caFile()) || !QFile::exists(caKey)) {
        QFile::remove(certFile());  // a new CA needs a new server certificate
        if (!openssl(
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "3650", "-subj", "/CN=Ostrel cloud simulator CA", "-keyout",
                 caKey, "-out", caFile(), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"},
                error))
            return false;
    }
    if (QFile::exists(certFile()) && QFile::exists(keyFile())) return true;
    const QString csr = dir_ + "/server.csr";
    const QString ext = dir_ + "/server.ext";
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n") < 0) {
        *error = "cannot write " + ext;
        return false;
    }
    extFile.close();
    return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", keyFile(), "-out", csr},
                   error) &&
           openssl({"x509", "-req", "-days", "3650", "-in", csr, "-CA", caFile(), "-CAkey", caKey,
                    "-CAcreateserial", "-out", certFile(), "-extfile", ext},
                   error);
}
