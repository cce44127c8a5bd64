#include "cloud/WebService.h"

namespace ostrel {

void WebService::getBasicDataFromCloud(const std::string&, bool, const Config*) {}

bool WebService::startBasicDataFromCloud(const std::string&, bool) { return false; }

std::optional<std::string> WebService::getVersionFileUrl(const std::string&, const std::string&,
                                                         bool, const Config*) {
    return std::nullopt;
}

}  // namespace ostrel
