#pragma once
// The one place where numbers become text (and back).
// Threading: pure functions, any thread.

#include <optional>
#include <string>

namespace ostrel {

// Shortest text that reads back as the same double; one decimal zero for whole
// values ("2.0"); exponent form below 1e-4 and from 1e16 on ("1e-05", "1e+16");
// "nan", "inf", "-inf".
std::string formatDouble(double v);

// Rounds to `places` decimals, correctly rounded on the exact binary value,
// ties to even (1.23456 -> 1.235, 0.125 -> 0.12, 2.675 -> 2.67).
double roundPlaces(double v, int places);

// Widens a single-precision value exactly (0.3f -> 0.30000001192092896).
inline double widenFloat(float f) { return static_cast<double>(f); }

// Fixed-point text with exactly `places` decimals, rounded as roundPlaces.
std::string formatFixed(double v, int places);

// Strict parses of a whole text (leading/trailing blanks allowed); parseDouble
// takes finite numbers only.
std::optional<long long> parseInt(const std::string& text);
std::optional<double> parseDouble(const std::string& text);

// The text without leading and trailing white space (blank, tab, CR, LF, FF, VT).
std::string trimText(const std::string& text);

// Two lowercase hex digits per byte, no separators.
std::string toHex(const void* data, size_t size);
std::string toHex(const std::string& bytes);

}  // namespace ostrel
