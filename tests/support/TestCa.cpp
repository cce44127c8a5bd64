#include "support/TestCa.h"

#include <QProcess>
#include <QStringList>

#include "support/TestEnv.h"

namespace ostrel::test {

bool TestCa::openssl(const std::vector<std::string>& args) {
    QStringList list;
    std::string shown = "openssl";
    for (const auto& a : args) {
        list << QString::fromStdString(a);
        shown += " " + a;
    }
    QProcess p;
    p.start("openssl", list);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = shown + ": " + p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

TestCa::TestCa(const std::string& dir, const std::string& name) : dir_(dir) {
    caFile_ = dir + "/" + name + ".pem";
    caKey_ = dir + "/" + name + ".key";
    ok_ = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=" + name, "-keyout", caKey_, "-out",
                   caFile_, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"});
}

std::optional<TestCa::ServerCert> TestCa::issue(const std::string& name,
                                                const std::string& subjectAltName) {
    if (!ok_) return std::nullopt;
    ServerCert c{dir_ + "/" + name + ".pem", dir_ + "/" + name + ".key"};
    const std::string csr = dir_ + "/" + name + ".csr";
    const std::string ext = dir_ + "/" + name + ".ext";
    if (!writeFile(ext, "subjectAltName=" + subjectAltName +
                            "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                            "extendedKeyUsage=serverAuth\n"))
        return std::nullopt;
    if (!openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-subj", "/CN=" + name, "-keyout", c.keyFile, "-out", csr}))
        return std::nullopt;
    if (!openssl({"x509", "-req", "-days", "2", "-in", csr, "-CA", caFile_, "-CAkey", caKey_,
                  "-CAcreateserial", "-out", c.certFile, "-extfile", ext}))
        return std::nullopt;
    return c;
}

}  // namespace ostrel::test
