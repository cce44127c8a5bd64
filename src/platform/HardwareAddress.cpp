#include "platform/HardwareAddress.h"

#include <QNetworkInterface>

#include <cstdio>
#include <random>

namespace ostrel::platform {

std::optional<uint64_t> readHardwareAddress() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (nif.flags() & QNetworkInterface::IsLoopBack) continue;
        QString text = nif.hardwareAddress();
        text.remove(':').remove('-');
        if (text.size() != 12) continue;
        bool ok = false;
        uint64_t value = text.toULongLong(&ok, 16);
        if (ok && value != 0) return value;
    }
    return std::nullopt;
}

std::string formatHardwareAddress(uint64_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFull));
    return buf;
}

uint64_t randomMulticastAddress() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
    uint64_t v = gen() & 0xFFFFFFFFFFFFull;
    // RFC 4122 4.5: the multicast bit is the least significant bit of the first octet.
    return v | (1ull << 40);
}

std::string hardwareAddressText() {
    auto addr = readHardwareAddress();
    return formatHardwareAddress(addr ? *addr : randomMulticastAddress());
}

}  // namespace ostrel::platform
