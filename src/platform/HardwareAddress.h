#pragma once
// The hardware address of one of the PC's network adapters.
// Threading: any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::platform {

// The address of the first adapter that has one (loopback and all-zero
// addresses skipped), as a 48-bit number.
std::optional<uint64_t> readHardwareAddress();

// 12 lowercase hex digits, most significant first. When no adapter address can
// be read, a random 48-bit number with the multicast bit set takes its place.
std::string hardwareAddressText();

// Formatting used above, exposed for tests.
std::string formatHardwareAddress(uint64_t address);
uint64_t randomMulticastAddress();

}  // namespace ostrel::platform
