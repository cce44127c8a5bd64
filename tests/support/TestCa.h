#pragma once
// A certificate authority made with the openssl tool at test time, and server
// certificates signed by it.
// Threading: one thread; the files it writes are read-only afterwards.

#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

class TestCa {
public:
    struct ServerCert {
        std::string certFile;
        std::string keyFile;
    };

    // Makes the CA key and certificate in `dir` under `name` (ok() tells).
    TestCa(const std::string& dir, const std::string& name = "ca");
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // The CA certificate (PEM), the file a client trusts.
    const std::string& caFile() const { return caFile_; }

    // A server key and certificate signed by this CA; `subjectAltName` as
    // openssl writes it, e.g. "IP:127.0.0.1,DNS:localhost".
    std::optional<ServerCert> issue(const std::string& name, const std::string& subjectAltName);

private:
    bool openssl(const std::vector<std::string>& args);

    std::string dir_;
    std::string caFile_;
    std::string caKey_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace ostrel::test
