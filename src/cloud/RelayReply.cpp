#include "cloud/RelayReply.h"

#include <string_view>

#include "core/LiteralReader.h"
#include "core/ValueText.h"

namespace ostrel {

namespace {

constexpr int kProductIdSize = 12;

// One record of the list; none with `error` set when it is unusable.
std::optional<CloudRecord> readRecord(const LiteralValue& record, size_t index,
                                      std::string* error) {
    const std::string where = "relay reply record " + std::to_string(index);
    if (!record.isDict()) {
        *error =
            where + ": a braced record expected, found " + LiteralValue::kindName(record.kind());
        return std::nullopt;
    }
    for (const char* key : {"id", "product_id", "uri", "param", "val"}) {
        if (!record.member(key)) {
            *error = where + " lacks \"" + key + "\"";
            return std::nullopt;
        }
    }
    CloudRecord r;
    // The cloud's identifier keeps its entries unique; 0 and below would pass
    // as entries made on this PC and be stored again at every delivery.
    const LiteralValue& id = *record.member("id");
    std::optional<long long> number;
    if (id.isInt())
        number = id.asInt();
    else if (id.isText())
        number = parseInt(id.asText());
    if (!number || *number <= 0) {
        *error = where + ": \"id\" is not a whole number above 0";
        return std::nullopt;
    }
    r.id = *number;
    const LiteralValue& product = *record.member("product_id");
    if (product.isText())
        r.productId = product.asText();
    else if (product.isInt())
        r.productId = std::to_string(product.asInt());
    else {
        *error = where + ": \"product_id\" is not a text";
        return std::nullopt;
    }
    for (const char* key : {"uri", "param", "val"}) {
        if (!record.member(key)->isText()) {
            *error = where + ": \"" + key + "\" is not a text";
            return std::nullopt;
        }
    }
    r.uri = trimText(record.member("uri")->asText());
    r.param = trimText(record.member("param")->asText());
    r.val = trimText(record.member("val")->asText());
    return r;
}

}  // namespace

bool RelayReply::answers(const QByteArray& request, const QByteArray& reply) {
    return request.size() >= 4 && reply.size() >= 4 && request[2] == reply[2] &&
           request[3] == reply[3];
}

std::string RelayReply::messageId(const QByteArray& message) {
    if (message.size() < 4) return "-";
    return toHex(message.constData() + 2, 2);
}

RelayReply RelayReply::read(const QByteArray& reply) {
    RelayReply out;
    if (reply.size() < 2 || static_cast<unsigned char>(reply[0]) != 0x60 ||
        static_cast<unsigned char>(reply[1]) != 0x45)
        return out;  // 0x60 0x86 and anything else: nothing to take in
    const int marker = reply.indexOf(static_cast<char>(0xFF), 4);
    if (marker < 0) return out;
    const std::string_view payload(reply.constData() + marker + 1,
                                   static_cast<size_t>(reply.size() - marker - 1));
    if (payload.size() == kProductIdSize) {
        out.kind = Kind::ProductId;
        if (!LiteralReader::isUtf8(payload))
            out.error = "relay reply: product id is not UTF-8 text: " +
                        toHex(payload.data(), payload.size());
        else
            out.productId = std::string(payload);
        return out;
    }
    out.kind = Kind::Records;
    std::string error;
    std::optional<LiteralValue> parsed = LiteralReader::parse(payload, &error);
    if (!parsed) {
        out.error = "relay reply: " + error;
        return out;
    }
    if (!parsed->isList()) {
        out.error = std::string("relay reply: a list of records expected, found ") +
                    LiteralValue::kindName(parsed->kind());
        return out;
    }
    const LiteralValue::Items& items = parsed->items();
    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<CloudRecord> r = readRecord(items[i], i, &error);
        if (!r) {
            out.error = error;
            break;
        }
        out.records.push_back(std::move(*r));
    }
    return out;
}

}  // namespace ostrel
