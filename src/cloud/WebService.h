#pragma once
// The cloud web service over HTTPS: instrument base data and upgrade file address.
// Threading: any thread; each call uses its own connection handle and blocks up
// to the 2 s time-out.

#include <optional>
#include <string>

namespace ostrel {

class Config;

class WebService {
public:
    // Asks for the instrument's base data and stores them in its realtime_data
    // row. `config` supplies web_base_url and ca_file; null means the shared one
    // (or conf/config.ini when there is none).
    static void getBasicDataFromCloud(const std::string& productId, bool withErrorLog = true,
                                      const Config* config = nullptr);
    // Runs getBasicDataFromCloud on a detached thread; false (and logged when
    // withErrorLog) if the thread cannot be started.
    static bool startBasicDataFromCloud(const std::string& productId, bool withErrorLog = true);

    // The download address of the announced version, or none.
    static std::optional<std::string> getVersionFileUrl(const std::string& machex,
                                                        const std::string& version,
                                                        bool withErrorLog = true,
                                                        const Config* config = nullptr);

    static constexpr long timeoutMillis = 2000;
    static constexpr size_t maxReplySize = 1 << 20;
    // Arrays and objects nested deeper than this make the reply unusable.
    static constexpr int maxNesting = 64;
};

}  // namespace ostrel
