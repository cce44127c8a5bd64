#include "platform/HardwareAddress.h"

#include <QNetworkInterface>

#include <cstdio>
#include <random>

#ifdef __linux__
#include <climits>
#include <cstdlib>
#endif

namespace ostrel::platform {

namespace {
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;
// Bit 1 of the first octet: set for a locally administered (made-up) address.
constexpr uint64_t kLocalBit = 1ull << 41;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<uint64_t> parseMachex(const std::string& text) {
    if (text.size() != 12) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

#ifdef __linux__
// Virtual adapters live under /sys/devices/virtual/net; real ones under their bus.
bool virtualBySysfs(const std::string& name) {
    const std::string path = "/sys/class/net/" + name;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    return std::string(resolved).find("/devices/virtual/") != std::string::npos;
}
#endif
}  // namespace

bool nameLooksVirtual(const std::string& name) {
    static const char* const prefixes[] = {"br",    "virbr", "veth", "tun",      "tap",   "docker",
                                           "ifb",   "wg",    "vnet", "vmnet",    "lxcbr", "lxdbr",
                                           "dummy", "vxlan", "zt",   "tailscale"};
    for (const char* p : prefixes)
        if (startsWith(name, p)) return true;
    return false;
}

std::vector<Adapter> listAdapters() {
    std::vector<Adapter> out;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        Adapter a;
        a.name = nif.name().toStdString();
        QString text = nif.hardwareAddress();
        text.remove(':').remove('-');
        bool ok = false;
        const uint64_t value = text.size() == 12 ? text.toULongLong(&ok, 16) : 0;
        a.address = ok ? value & kMask48 : 0;
        const auto flags = nif.flags();
        a.up = (flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning);
        a.loopback =
            (flags & QNetworkInterface::IsLoopBack) || nif.type() == QNetworkInterface::Loopback;
        a.isVirtual = nif.type() == QNetworkInterface::Virtual || nameLooksVirtual(a.name);
#ifdef __linux__
        a.isVirtual = a.isVirtual || virtualBySysfs(a.name);
#endif
        out.push_back(a);
    }
    return out;
}

std::optional<uint64_t> chooseAdapterAddress(const std::vector<Adapter>& adapters,
                                             const std::string& stored) {
    const std::optional<uint64_t> keep = parseMachex(stored);
    auto pick = [&](auto&& eligible) -> std::optional<uint64_t> {
        std::optional<uint64_t> first;
        for (const Adapter& a : adapters) {
            if (a.address == 0 || a.loopback || !eligible(a)) continue;
            if (keep && a.address == *keep) return a.address;
            if (!first) first = a.address;
        }
        return first;
    };
    if (auto best = pick(
            [](const Adapter& a) { return a.up && !a.isVirtual && (a.address & kLocalBit) == 0; }))
        return best;
    return pick([](const Adapter&) { return true; });
}

bool isKeepableMachex(const std::string& text) {
    const std::optional<uint64_t> v = parseMachex(text);
    return v && *v != 0;
}

std::string stationIdentity(const std::vector<Adapter>& adapters, const std::string& stored,
                            const std::function<uint64_t()>& random) {
    if (auto chosen = chooseAdapterAddress(adapters, stored)) return formatHardwareAddress(*chosen);
    if (isKeepableMachex(stored)) return stored;
    return formatHardwareAddress(random ? random() : randomMulticastAddress());
}

std::string hardwareAddressText(const std::string& stored) {
    return stationIdentity(listAdapters(), stored);
}

std::optional<uint64_t> readHardwareAddress() {
    return chooseAdapterAddress(listAdapters(), std::string());
}

std::string formatHardwareAddress(uint64_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(address & kMask48));
    return buf;
}

uint64_t randomMulticastAddress() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
    uint64_t v = gen() & kMask48;
    // RFC 4122 4.5: the multicast bit is the least significant bit of the first octet.
    return v | (1ull << 40);
}

}  // namespace ostrel::platform
