// Relay reply reading under libFuzzer: any datagram gives one of the three
// kinds, and whatever records come out are complete and trimmed.

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloud/RelayReply.h"

using ostrel::RelayReply;

namespace {
bool trimmedText(const std::string& s) {
    const std::string blanks = " \t\n\r\f\v";
    return s.empty() || (blanks.find(s.front()) == std::string::npos &&
                         blanks.find(s.back()) == std::string::npos);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const RelayReply r = RelayReply::read(reply);
    const bool content = size >= 2 && data[0] == 0x60 && data[1] == 0x45;
    switch (r.kind) {
        case RelayReply::Kind::Plain:
            if (r.error || !r.records.empty() || !r.productId.empty()) std::abort();
            break;
        case RelayReply::Kind::ProductId:
            if (!content || !r.records.empty()) std::abort();
            if (!r.error && r.productId.size() != 12) std::abort();
            break;
        case RelayReply::Kind::Records:
            if (!content) std::abort();
            for (const auto& rec : r.records)
                if (rec.id <= 0 || !trimmedText(rec.uri) || !trimmedText(rec.param) ||
                    !trimmedText(rec.val))
                    std::abort();
            break;
    }
    return 0;
}
