// Downlink encoder under libFuzzer: for any parameter of the table (and uris
// outside it), any pack code and any value text, a downlink is never longer
// than a reply carries, starts with its uri field, and a text never exceeds
// its field; a value the check lets through always packs.
// Input: byte 0 picks the uri, byte 1 the pack code, the rest is the value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ValueText.h"
#include "core/settings.h"
#include "store/DownlinkEncoder.h"

using ostrel::DownlinkEncoder;

#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            std::fprintf(stderr, "invariant at line %d broken\n", __LINE__); \
            std::abort();                                                    \
        }                                                                    \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t n = 0;
    const ostrel::settings::ParamInfo* table = ostrel::settings::paramTable(&n);
    static const char* const kOther[] = {"zz", "01", "abcd", "a", "p1\x7f"};
    const size_t pick = data[0] % (n + sizeof kOther / sizeof kOther[0]);
    const std::string uri = pick < n ? table[pick].uri : kOther[pick - n];
    // The codes a definition may carry, and the parameter's own table code.
    static const char* const kCodes[] = {"",  "B",   "H",  "I",  "f",  "h",
                                         "s", "27s", "2f", "3H", "2h", "5f"};
    const size_t codes = sizeof kCodes / sizeof kCodes[0];
    const size_t which = data[1] % (codes + 1);
    const std::string code =
        which == codes ? (pick < n ? table[pick].downlink : "") : kCodes[which];
    const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string error;
    const auto bytes = DownlinkEncoder::encode(uri, code, value, &error);
    if (bytes) {
        CHECK(bytes->size() >= 4 && bytes->size() <= DownlinkEncoder::maxBytes);
        CHECK(bytes->left(static_cast<int>(uri.size())).toStdString() == uri);
        CHECK(DownlinkEncoder::validUri(uri));
        const DownlinkEncoder::Form form = DownlinkEncoder::form(uri, code);
        if (form.kind == DownlinkEncoder::Form::Kind::Text)
            CHECK(bytes->size() - 4 <= form.maxBytes);
        if (form.kind == DownlinkEncoder::Form::Kind::Any) CHECK(bytes->size() == 4);
    } else {
        CHECK(!error.empty());
    }
    std::string why;
    if (DownlinkEncoder::check(uri, code, value, &why)) {
        const std::string trimmed = ostrel::trimText(value);
        CHECK(trimmed.size() <= DownlinkEncoder::maxBytes - 4);
        CHECK(DownlinkEncoder::encode(uri, code, trimmed, &error).has_value());
    } else {
        CHECK(!why.empty());
    }
    return 0;
}
