#pragma once
// The parameter reports: per uri the value layout after the device number and
// the rule that makes `val`, both from the parameter table of core/settings.h;
// the parameter record with `col_info`.
// Threading: pure functions over a constant table, any thread.

#include <QByteArray>

#include <cstdint>
#include <string>

#include "core/Value.h"
#include "core/settings.h"

namespace ostrel {

class ParameterDecoder {
public:
    using Field = settings::ReportField;

    struct Member {
        const char* uri;
        uint8_t code;  // the request that reports it: PUT, or POST for "i0"
        Field field;
        int count;    // values after the device number
        int places;   // decimals a single is rounded to; -1 keeps it unrounded
        bool asText;  // a lone value is put as its text
    };

    // The member reported by `code` with `uri`; null when no decoder exists.
    static const Member* member(uint8_t code, const std::string& uri);
    // Every member, in the order of the parameter table (tests, tools).
    static const Member* members(size_t* count);

    // Payload bytes a member needs: the device number and its layout.
    static int minimumSize(const Member& m);

    // Builds the parameter record: `uri`, `col_info`, `product_id`, `val`.
    // False, with the reason, for a short payload or a uri missing from the
    // parameter table.
    static bool decode(const Member& m, const QByteArray& payload, Record& out, std::string* error);
};

}  // namespace ostrel
