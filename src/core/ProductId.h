#pragma once
// The two names of an instrument: its device number (the unsigned 32-bit
// number that opens every report) and its product id, "20" followed by the
// number's decimal digits, as the store, the records and the console use it.
// Threading: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

std::string productIdOf(uint32_t deviceNumber);
// The device number of a product id; blanks around it are not part of it. No
// value for anything but "20" and 1 to 10 digits that fit 32 bits.
std::optional<uint32_t> deviceNumberOf(const std::string& productId);

}  // namespace ostrel
