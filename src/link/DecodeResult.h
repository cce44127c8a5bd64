#pragma once
// What a report decoder answers: refused, accepted, or accepted with the
// downlink bytes that go into the reply.
// Threading: plain value type.

#include <QByteArray>

namespace ostrel {

struct DecodeResult {
    enum class Kind { Refused, Accepted, Downlink };

    Kind kind = Kind::Refused;
    QByteArray downlink;

    static DecodeResult refused() { return {}; }
    static DecodeResult accepted() { return {Kind::Accepted, {}}; }
    static DecodeResult withDownlink(QByteArray bytes) {
        return {Kind::Downlink, std::move(bytes)};
    }

    bool isAccepted() const { return kind != Kind::Refused; }
    bool operator==(const DecodeResult& o) const {
        return kind == o.kind && downlink == o.downlink;
    }
};

}  // namespace ostrel
