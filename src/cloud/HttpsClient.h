#pragma once
// One blocking HTTPS POST through libcurl: HTTPS only, peer and host verified
// against the system's certificates plus an optional extra PEM bundle, no
// signals, a total time-out and a cap on the reply size.
// Threading: any thread; every call has its own handle.

#include <string>

namespace ostrel {

class HttpsClient {
public:
    struct Result {
        bool ok = false;    // transfer done and status 2xx
        long status = 0;    // HTTP status, 0 when none arrived
        std::string body;   // the reply body (up to the cap)
        std::string error;  // why it failed
    };

    // POSTs `body` as it stands; the content type is libcurl's default for a
    // POST body. `caFile` empty: the system's certificates only.
    static Result post(const std::string& url, const std::string& body, const std::string& caFile,
                       long timeoutMillis, size_t maxReplySize);
};

}  // namespace ostrel
