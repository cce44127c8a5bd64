#pragma once
// The station's identity at the cloud: the hardware address of one of the PC's
// network adapters, chosen so that it stays the same from start to start.
// Threading: any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

// One network adapter as the choice sees it.
struct Adapter {
    std::string name;      // "eth0", "enp3s0", "ifb0"
    uint64_t address = 0;  // 48 bits; 0 when it has none
    bool up = false;       // up and running
    bool loopback = false;
    bool isVirtual = false;  // bridge, veth, tun/tap, docker, ifb, wireguard and the like
};

// The PC's adapters in the system's order.
std::vector<Adapter> listAdapters();
// Names that only virtual adapters carry (br-, veth, tun, tap, docker, ifb, wg, ...).
bool nameLooksVirtual(const std::string& name);

// Prefers, in this order: adapters that are up, not loopback, not virtual and
// with a universally administered address; then any non-loopback adapter with
// an address. Among equals the one whose address is `stored` (12 hex digits)
// wins, otherwise the first. None when no adapter has an address.
std::optional<uint64_t> chooseAdapterAddress(const std::vector<Adapter>& adapters,
                                             const std::string& stored);

// 12 lowercase hex digits and not all zero: a value worth keeping.
bool isKeepableMachex(const std::string& text);

// The text to store as `machex`: the chosen adapter's address; without one the
// stored value when it is keepable; only then a random 48-bit number with the
// multicast bit set (which is stored and so kept from then on).
std::string stationIdentity(const std::vector<Adapter>& adapters, const std::string& stored,
                            const std::function<uint64_t()>& random = {});
// stationIdentity over this PC's adapters.
std::string hardwareAddressText(const std::string& stored = std::string());

// The first adapter address by the rule above, without a stored value (tests).
std::optional<uint64_t> readHardwareAddress();

// 12 lowercase hex digits, most significant first.
std::string formatHardwareAddress(uint64_t address);
uint64_t randomMulticastAddress();

}  // namespace ostrel::platform
