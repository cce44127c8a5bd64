// Which adapter's address becomes the station's identity, over a table of
// adapter lists, and what stands in when none has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HardwareAddress.h"

using namespace ostrel::platform;

namespace {
constexpr uint64_t kEth0 = 0x00E04C6812ABull;
constexpr uint64_t kEth1 = 0x00E04C6812ACull;
constexpr uint64_t kWlan = 0x3C2AF4000001ull;
constexpr uint64_t kIfb = 0x9AF1E2000001ull;     // locally administered, as ifb0 makes up
constexpr uint64_t kDocker = 0x0242AC110002ull;  // 02:... locally administered too
constexpr uint64_t kVeth = 0x001122334455ull;    // universal, but a virtual adapter

Adapter up(const char* name, uint64_t address) { return {name, address, true, false, false}; }
Adapter down(const char* name, uint64_t address) { return {name, address, false, false, false}; }
Adapter virt(const char* name, uint64_t address, bool isUp) {
    return {name, address, isUp, false, true};
}
Adapter loopback() { return {"lo", 0, true, true, false}; }
}  // namespace

TEST(HardwareAddress, AdapterChoice) {
    struct Case {
        const char* name;
        std::vector<Adapter> adapters;
        const char* stored;
        std::optional<uint64_t> chosen;
    };
    const std::vector<Case> cases = {
        {"a down ifb0 first in the list loses to the running eth0",
         {loopback(), virt("ifb0", kIfb, false), up("eth0", kEth0)},
         "",
         kEth0},
        {"virtual and locally administered adapters that are up lose too",
         {virt("docker0", kDocker, true), virt("veth1a2b", kVeth, true), up("br-lan", kDocker),
          up("eth0", kEth0)},
         "",
         kEth0},
        {"loopback is never taken", {loopback()}, "", std::nullopt},
        {"among running adapters the first", {up("eth0", kEth0), up("eth1", kEth1)}, "", kEth0},
        {"among running adapters the stored one",
         {up("eth0", kEth0), up("eth1", kEth1)},
         "00e04c6812ac",
         kEth1},
        {"a stored address of a lesser adapter does not beat a running one",
         {down("wlan0", kWlan), up("eth0", kEth0)},
         "3c2af4000001",
         kEth0},
        {"nothing running: any non-loopback adapter, the first",
         {loopback(), down("eth0", kEth0), down("wlan0", kWlan)},
         "",
         kEth0},
        {"nothing running: the stored one among them",
         {loopback(), down("eth0", kEth0), down("wlan0", kWlan)},
         "3c2af4000001",
         kWlan},
        {"only virtual ones: still taken", {virt("ifb0", kIfb, false)}, "", kIfb},
        {"adapters without an address are passed over",
         {up("ppp0", 0), down("eth0", kEth0)},
         "",
         kEth0},
        {"a stored value in capitals is no tie-breaker",
         {up("eth0", kEth0), up("eth1", kEth1)},
         "00E04C6812AC",
         kEth0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseAdapterAddress(c.adapters, c.stored), c.chosen);
    }
}

TEST(HardwareAddress, WithoutAnAdapterAddressTheStoredValueIsKept) {
    struct Case {
        const char* stored;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"00e04c6812ab", true},
        {"3c2af4000001", true},
        {"000000000000", false},
        {"00E04C6812AB", false},
        {"00e04c6812a", false},
        {"00e04c6812abc", false},
        {"", false},
        {"00e04c68 2ab", false},
        {"0xe04c6812ab", false},
    };
    const std::vector<Adapter> none = {loopback(), up("ppp0", 0)};
    int randomCalls = 0;
    auto random = [&randomCalls] {
        ++randomCalls;
        return 0x0B0000000001ull | (1ull << 40);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        randomCalls = 0;
        const std::string identity = stationIdentity(none, c.stored, random);
        EXPECT_EQ(identity, c.kept ? std::string(c.stored) : "0b0000000001");
        EXPECT_EQ(randomCalls, c.kept ? 0 : 1);
        EXPECT_EQ(isKeepableMachex(c.stored), c.kept);
    }
    // An adapter address always wins over the stored value.
    EXPECT_EQ(stationIdentity({up("eth0", kEth0)}, "3c2af4000001", random), "00e04c6812ab");
}

TEST(HardwareAddress, VirtualAdapterNames) {
    for (const char* name : {"br0", "br-3f2a", "virbr0", "veth9c1d", "tun0", "tap1", "docker0",
                             "ifb0", "wg0", "vnet3", "vxlan100"})
        EXPECT_TRUE(nameLooksVirtual(name)) << name;
    for (const char* name : {"eth0", "enp3s0", "eno1", "wlan0", "wlp2s0", "lo", "usb0"})
        EXPECT_FALSE(nameLooksVirtual(name)) << name;
}

TEST(HardwareAddress, ThisMachinesAdaptersAndTextForm) {
    EXPECT_EQ(formatHardwareAddress(0x00E04C6812ABull), "00e04c6812ab");
    EXPECT_EQ(formatHardwareAddress(0x1ull), "000000000001");
    for (int i = 0; i < 20; ++i) {
        const uint64_t r = randomMulticastAddress();
        EXPECT_LT(r, 1ull << 48);
        EXPECT_TRUE(r & (1ull << 40)) << std::hex << r;
    }
    bool sawLoopback = false;
    for (const Adapter& a : listAdapters())
        if (a.loopback) sawLoopback = true;
    EXPECT_TRUE(sawLoopback);
    // The same choice at every start on the same machine.
    const std::string first = hardwareAddressText("");
    EXPECT_TRUE(isKeepableMachex(first)) << first;
    if (readHardwareAddress()) {
        EXPECT_EQ(hardwareAddressText(first), first);
    }
}
