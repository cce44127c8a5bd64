#pragma once
// Whether a value text can be packed into the downlink of its parameter: the
// number of parts, whole versus real numbers and the range of each field, by
// pack code first and by uri otherwise. A pending entry that cannot be packed
// would hold back every younger change of its instrument, so the console
// refuses such values before queuing them.
// Threading: pure functions, any thread.

#include <string>

namespace ostrel {

class DownlinkForm {
public:
    // True when `val` (surrounding blanks ignored) packs for `uri` with
    // `packCode` (empty when the definition has none); otherwise false and
    // `error` says why.
    static bool check(const std::string& uri, const std::string& packCode, const std::string& val,
                      std::string* error = nullptr);
};

}  // namespace ostrel
