#include <gtest/gtest.h>

#include <optional>

#include "core/ProductId.h"

using namespace ostrel;

TEST(ProductId, DeviceNumberOfAProductId) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"2012345", 12345u},
        {"200", 0u},
        {"204294967295", 4294967295u},
        {"204294967296", std::nullopt},
        {"2099999999999", std::nullopt},
        {"20", std::nullopt},
        {"2", std::nullopt},
        {"", std::nullopt},
        {"3012345", std::nullopt},
        {"21123", std::nullopt},
        {"2012a45", std::nullopt},
        {"20-5", std::nullopt},
        {"20 12", std::nullopt},
        {" 2012 ", 12u},
    };
    for (const auto& [pid, number] : cases) EXPECT_EQ(deviceNumberOf(pid), number) << pid;
}

TEST(ProductId, RoundTrip) {
    for (uint32_t n : {0u, 1u, 12345u, 4294967295u}) {
        EXPECT_EQ(productIdOf(n), "20" + std::to_string(n));
        EXPECT_EQ(deviceNumberOf(productIdOf(n)), n);
    }
}
