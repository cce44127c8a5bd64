#pragma once
// An HTTPS server on 127.0.0.1 for tests: one request per connection, answered
// by a handler, optionally after a delay; every request is recorded.
// Threading: the server runs on its own thread; every member is callable from any thread.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestCa.h"

namespace ostrel::test {

class HttpsPeer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        int delayMillis = 0;  // wait before answering
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpsPeer(const TestCa::ServerCert& cert);
    ~HttpsPeer();
    HttpsPeer(const HttpsPeer&) = delete;
    HttpsPeer& operator=(const HttpsPeer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

    void setHandler(Handler handler);
    // A fixed answer to every request.
    void setResponse(Response response);

    std::vector<Request> requests() const;
    // Connections whose TLS handshake failed (the client refused the certificate).
    int failedHandshakes() const { return failedHandshakes_; }

private:
    void serve(const TestCa::ServerCert& cert);

    std::atomic<int> port_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> failedHandshakes_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace ostrel::test
