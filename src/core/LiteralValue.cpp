#include "core/LiteralValue.h"

namespace ostrel {

LiteralValue LiteralValue::boolean(bool b) {
    LiteralValue v;
    v.kind_ = Kind::Bool;
    v.int_ = b ? 1 : 0;
    return v;
}

LiteralValue LiteralValue::integer(int64_t i) {
    LiteralValue v;
    v.kind_ = Kind::Int;
    v.int_ = i;
    return v;
}

LiteralValue LiteralValue::real(double d) {
    LiteralValue v;
    v.kind_ = Kind::Real;
    v.real_ = d;
    return v;
}

LiteralValue LiteralValue::text(std::string s) {
    LiteralValue v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(s);
    return v;
}

LiteralValue LiteralValue::list(Items items) {
    LiteralValue v;
    v.kind_ = Kind::List;
    v.items_ = std::move(items);
    return v;
}

LiteralValue LiteralValue::dict(Members members) {
    LiteralValue v;
    v.kind_ = Kind::Dict;
    v.members_ = std::move(members);
    return v;
}

const LiteralValue* LiteralValue::member(const std::string& name) const {
    if (kind_ != Kind::Dict) return nullptr;
    for (const auto& m : members_)
        if (m.first == name) return &m.second;
    return nullptr;
}

const char* LiteralValue::kindName(Kind kind) {
    switch (kind) {
        case Kind::None:
            return "none";
        case Kind::Bool:
            return "bool";
        case Kind::Int:
            return "int";
        case Kind::Real:
            return "real";
        case Kind::Text:
            return "text";
        case Kind::List:
            return "list";
        case Kind::Dict:
            return "record";
    }
    return "?";
}

bool LiteralValue::operator==(const LiteralValue& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::None:
            return true;
        case Kind::Bool:
        case Kind::Int:
            return int_ == o.int_;
        case Kind::Real:
            return real_ == o.real_ || (real_ != real_ && o.real_ != o.real_);
        case Kind::Text:
            return text_ == o.text_;
        case Kind::List:
            return items_ == o.items_;
        case Kind::Dict:
            return members_ == o.members_;
    }
    return false;
}

}  // namespace ostrel
