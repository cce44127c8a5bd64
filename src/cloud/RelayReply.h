#pragma once
// What a reply datagram of the cloud relay carries, read without acting on it:
// nothing to take in, an instrument's product id, or cloud configuration
// records (the ones before the first bad record, and the failure that ended the list).
// Threading: pure functions and a value type, any thread.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct CloudRecord {
    int64_t id = 0;         // the cloud's identifier, above 0
    std::string productId;  // as sent
    std::string uri;        // blanks removed
    std::string param;      // blanks removed
    std::string val;        // blanks removed
};

class RelayReply {
public:
    enum class Kind {
        Plain,      // acknowledgement without anything to take in
        ProductId,  // 12 bytes after the marker: close that instrument's cloud entries
        Records,    // a record list
    };

    static RelayReply read(const QByteArray& reply);

    // True when `reply` carries the message id (bytes 2 and 3) of `request`, as
    // every acknowledgement of that request does; a datagram of fewer than four
    // bytes answers nothing.
    static bool answers(const QByteArray& request, const QByteArray& reply);
    // The message id as four hexadecimal digits, "-" when there is none.
    static std::string messageId(const QByteArray& message);

    Kind kind = Kind::Plain;
    std::string productId;
    std::vector<CloudRecord> records;
    // Why the payload (or the list from records.size() on) was refused.
    std::optional<std::string> error;
};

}  // namespace ostrel
