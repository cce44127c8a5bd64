#include "link/ParameterDecoder.h"

#include <cstring>

#include "core/ValueText.h"
#include "core/settings.h"
#include "link/GatewayProtocol.h"

namespace ostrel {

using namespace gateway;
using F = ParameterDecoder::Field;

namespace {
constexpr int C = settings::CONFIG_NUMBER;
constexpr int X = settings::FIX_NUMBER;

const ParameterDecoder::Member kMembers[] = {
    {"a0", CODE_PUT, F::U8, 1, -1, false},
    {"a1", CODE_PUT, F::U8, 1, -1, false},
    {"c1", CODE_PUT, F::Single, 3, 1, true},
    {"d2", CODE_PUT, F::Single, 1, -1, false},
    {"d3", CODE_PUT, F::Single, 5, X, true},
    {"i0", CODE_POST, F::U8, 1, -1, false},
    {"i1", CODE_PUT, F::Text, 1, -1, true},
    {"k0", CODE_PUT, F::U16, 1, -1, false},
    {"k1", CODE_PUT, F::Text27, 1, -1, true},
    {"l2", CODE_PUT, F::U8, 1, -1, false},
    {"l5", CODE_PUT, F::U8, 1, -1, false},
    {"l6", CODE_PUT, F::U8, 2, -1, true},
    {"l7", CODE_PUT, F::U8, 1, -1, false},
    {"l8", CODE_PUT, F::U8, 1, -1, false},
    {"m0", CODE_PUT, F::U8, 1, -1, false},
    {"m1", CODE_PUT, F::Single, 1, C, true},
    {"m2", CODE_PUT, F::Single, 1, C, true},
    {"p2", CODE_PUT, F::U16, 3, -1, true},
    {"p3", CODE_PUT, F::Single, 1, C, true},
    {"p4", CODE_PUT, F::Single, 2, C, true},
    {"p5", CODE_PUT, F::U8, 1, -1, false},
    {"p6", CODE_PUT, F::Single, 1, C, true},
    {"p8", CODE_PUT, F::U8, 1, -1, false},
    {"p10", CODE_PUT, F::U16, 3, -1, true},
    {"p11", CODE_PUT, F::Single, 1, C, true},
    {"p12", CODE_PUT, F::Single, 1, C, true},
    {"p13", CODE_PUT, F::Single, 2, C, true},
    {"s0", CODE_PUT, F::U16, 1, -1, false},
    {"s1", CODE_PUT, F::U8, 1, -1, false},
    {"s4", CODE_PUT, F::Text, 1, -1, true},
    {"s5", CODE_PUT, F::U16, 1, -1, false},
    {"s6", CODE_PUT, F::U16, 1, -1, false},
    {"s8", CODE_PUT, F::U32, 1, -1, false},
    {"s9", CODE_PUT, F::U8, 1, -1, false},
    {"t1", CODE_PUT, F::U8, 1, -1, false},
    {"t2", CODE_PUT, F::U16, 4, -1, true},
    {"t4", CODE_PUT, F::I16, 2, -1, true},
    {"v0", CODE_PUT, F::U8, 1, -1, false},
    {"v1", CODE_PUT, F::U32, 1, -1, false},
    {"v2", CODE_PUT, F::U32, 1, -1, false},
    {"w4", CODE_PUT, F::U8, 1, -1, false},
    {"w7", CODE_PUT, F::U8, 1, -1, false},
    {"w8", CODE_PUT, F::U8, 1, -1, false},
    {"g1", CODE_PUT, F::U8, 1, -1, false},
    {"g4", CODE_PUT, F::U8, 1, -1, false},
};

int fieldWidth(F f) {
    switch (f) {
        case F::U8: return 1;
        case F::U16:
        case F::I16: return 2;
        case F::U32:
        case F::Single: return 4;
        case F::Text: return 0;
        case F::Text27: return 27;
    }
    return 0;
}

// One value at `offset` as a record value (numbers) before any joining.
Value fieldValue(const ParameterDecoder::Member& m, const QByteArray& p, int offset) {
    switch (m.field) {
        case F::U8: return Value(static_cast<int>(byteAt(p, offset)));
        case F::U16: return Value(static_cast<int>(readU16(p, offset)));
        case F::I16: return Value(static_cast<int>(readI16(p, offset)));
        case F::U32: return Value(static_cast<long long>(readU32(p, offset)));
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
    }
    return Value();
}
}  // namespace

const ParameterDecoder::Member* ParameterDecoder::member(uint8_t code, const std::string& uri) {
    for (const Member& m : kMembers)
        if (m.code == code && uri == m.uri) return &m;
    return nullptr;
}

const ParameterDecoder::Member* ParameterDecoder::members(size_t* count) {
    if (count) *count = sizeof kMembers / sizeof kMembers[0];
    return kMembers;
}

int ParameterDecoder::minimumSize(const Member& m) { return 4 + fieldWidth(m.field) * m.count; }

bool ParameterDecoder::decode(const Member& m, const QByteArray& payload, Record& out,
                              std::string& error) {
    const std::string name = std::string(m.code == CODE_POST ? "post_" : "put_") + m.uri;
    const int need = minimumSize(m);
    if (payload.size() < need) {
        error = name + ": payload of " + std::to_string(payload.size()) + " bytes, at least " +
                std::to_string(need) + " needed: " + hex(payload);
        return false;
    }
    const settings::ParamInfo* info = settings::uriTocolnameDict(m.uri);
    if (!info) {
        error = name + ": uri missing from the parameter table";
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
    r.set("product_id", productId(readU32(payload, 0)));
    r.set("val", std::move(val));
    out = std::move(r);
    return true;
}

}  // namespace ostrel
