#include "cloud/HttpsClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ostrel {

namespace {

struct Sink {
    std::string* out;
    size_t cap;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->out->size() + n > sink->cap) {
        sink->overflow = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    sink->out->append(data, n);
    return n;
}

bool globalInit(std::string* error) {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (rc != CURLE_OK) *error = std::string("libcurl start-up: ") + curl_easy_strerror(rc);
    return rc == CURLE_OK;
}

}  // namespace

HttpsClient::Result HttpsClient::post(const std::string& url, const std::string& body,
                                      const std::string& caFile, long timeoutMillis,
                                      size_t maxReplySize) {
    Result result;
    if (!globalInit(&result.error)) return result;
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        result.error = "libcurl: no handle";
        return result;
    }
    CURL* h = handle.get();
    Sink sink{&result.body, maxReplySize};
    char errbuf[CURL_ERROR_SIZE] = {0};

    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode c) {
        if (rc == CURLE_OK) rc = c;
    };
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf));
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMillis));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMillis));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!caFile.empty()) {
        // CAINFO replaces the default bundle; the default directory keeps the
        // system's certificates trusted beside the extra file.
        set(curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str()));
        char* defaultPath = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CAPATH, &defaultPath) == CURLE_OK && defaultPath)
            set(curl_easy_setopt(h, CURLOPT_CAPATH, defaultPath));
    }
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
    if (rc != CURLE_OK) {
        result.error = std::string("libcurl option: ") + curl_easy_strerror(rc);
        return result;
    }

    rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (sink.overflow) {
        result.error = "reply larger than " + std::to_string(maxReplySize) + " bytes";
        return result;
    }
    if (rc != CURLE_OK) {
        result.error = std::string(curl_easy_strerror(rc));
        if (errbuf[0]) result.error += std::string(": ") + errbuf;
        return result;
    }
    if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace ostrel
