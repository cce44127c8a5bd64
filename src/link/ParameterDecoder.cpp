#include "link/ParameterDecoder.h"

#include <vector>

#include "core/ProductId.h"
#include "core/ValueText.h"
#include "link/GatewayProtocol.h"

namespace ostrel {

using namespace gateway;
using F = ParameterDecoder::Field;

namespace {

// The decoded rows of the parameter table, made once.
const std::vector<ParameterDecoder::Member>& memberList() {
    static const std::vector<ParameterDecoder::Member> list = [] {
        std::vector<ParameterDecoder::Member> out;
        size_t n = 0;
        const settings::ParamInfo* table = settings::paramTable(&n);
        for (size_t i = 0; i < n; ++i) {
            const settings::ParamInfo& p = table[i];
            if (p.request == settings::Request::None) continue;
            out.push_back({p.uri, p.request == settings::Request::Post ? CODE_POST : CODE_PUT,
                           p.report, p.count, p.places, p.val != settings::ValueForm::Number});
        }
        return out;
    }();
    return list;
}

int fieldWidth(F f) {
    switch (f) {
        case F::U8:
            return 1;
        case F::U16:
        case F::I16:
            return 2;
        case F::U32:
        case F::Single:
            return 4;
        case F::None:
        case F::Text:
            return 0;
        case F::Text27:
            return 27;
    }
    return 0;
}

// One value at `offset` as a record value (numbers) before any joining.
Value fieldValue(const ParameterDecoder::Member& m, const QByteArray& p, int offset) {
    switch (m.field) {
        case F::U8:
            return Value(static_cast<int>(byteAt(p, offset)));
        case F::U16:
            return Value(static_cast<int>(readU16(p, offset)));
        case F::I16:
            return Value(static_cast<int>(readI16(p, offset)));
        case F::U32:
            return Value(static_cast<long long>(readU32(p, offset)));
        case F::Single: {
            const double wide = widenFloat(readFloat(p, offset));
            return Value(m.places < 0 ? wide : roundPlaces(wide, m.places));
        }
        case F::Text: {
            const std::string text = decodeUtf8Lossy(p.mid(offset));
            return Value(text.substr(0, text.find(',')));
        }
        case F::Text27: {
            QByteArray field = p.mid(offset, 27);
            // The field is padded to its width; the padding is not part of the text.
            while (!field.isEmpty() && field.endsWith('\0')) field.chop(1);
            return Value(decodeUtf8Lossy(field));
        }
        case F::None:
            break;
    }
    return Value();
}
}  // namespace

const ParameterDecoder::Member* ParameterDecoder::member(uint8_t code, const std::string& uri) {
    for (const Member& m : memberList())
        if (m.code == code && uri == m.uri) return &m;
    return nullptr;
}

const ParameterDecoder::Member* ParameterDecoder::members(size_t* count) {
    const std::vector<Member>& list = memberList();
    if (count) *count = list.size();
    return list.data();
}

int ParameterDecoder::minimumSize(const Member& m) { return 4 + fieldWidth(m.field) * m.count; }

bool ParameterDecoder::decode(const Member& m, const QByteArray& payload, Record& out,
                              std::string* error) {
    const std::string name = std::string(m.code == CODE_POST ? "post_" : "put_") + m.uri;
    const int need = minimumSize(m);
    if (payload.size() < need) {
        if (error)
            *error = name + ": payload of " + std::to_string(payload.size()) + " bytes, at least " +
                     std::to_string(need) + " needed: " + hex(payload);
        return false;
    }
    const settings::ParamInfo* info = settings::uriTocolnameDict(m.uri);
    if (!info) {
        if (error) *error = name + ": uri missing from the parameter table";
        return false;
    }
    Value val;
    if (m.count == 1) {
        val = fieldValue(m, payload, 4);
        if (m.asText && !val.isText()) val = Value(val.toText());
    } else {
        std::string joined;
        const int width = fieldWidth(m.field);
        for (int i = 0; i < m.count; ++i) {
            if (i) joined += ",";
            joined += fieldValue(m, payload, 4 + i * width).toText();
        }
        val = Value(std::move(joined));
    }
    Record r;
    r.set("uri", m.uri);
    r.set("col_info", List{Value(info->column), Value(info->type)});
    r.set("product_id", productIdOf(readU32(payload, 0)));
    r.set("val", std::move(val));
    out = std::move(r);
    return true;
}

}  // namespace ostrel
