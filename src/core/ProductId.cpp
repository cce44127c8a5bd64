#include "core/ProductId.h"

#include "core/ValueText.h"

namespace ostrel {

std::string productIdOf(uint32_t deviceNumber) { return "20" + std::to_string(deviceNumber); }

std::optional<uint32_t> deviceNumberOf(const std::string& productId) {
    const std::string pid = trimText(productId);
    if (pid.size() <= 2 || pid.compare(0, 2, "20") != 0) return std::nullopt;
    uint64_t n = 0;
    for (size_t i = 2; i < pid.size(); ++i) {
        const char c = pid[i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

}  // namespace ostrel
