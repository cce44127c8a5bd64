#pragma once
// A value read from literal-data text: none, truth value, whole or real number,
// text, list, or braced record of named members.
// Threading: plain value type; no shared state.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class LiteralValue {
public:
    enum class Kind { None, Bool, Int, Real, Text, List, Dict };
    using Items = std::vector<LiteralValue>;
    using Members = std::vector<std::pair<std::string, LiteralValue>>;

    LiteralValue() = default;
    static LiteralValue none() { return LiteralValue(); }
    static LiteralValue boolean(bool b);
    static LiteralValue integer(int64_t i);
    static LiteralValue real(double d);
    static LiteralValue text(std::string s);
    static LiteralValue list(Items items);
    static LiteralValue dict(Members members);

    Kind kind() const { return kind_; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isInt() const { return kind_ == Kind::Int; }
    bool isList() const { return kind_ == Kind::List; }
    bool isDict() const { return kind_ == Kind::Dict; }

    bool asBool() const { return int_ != 0; }
    int64_t asInt() const { return int_; }
    double asReal() const { return real_; }
    const std::string& asText() const { return text_; }
    const Items& items() const { return items_; }
    const Members& members() const { return members_; }

    // The member of that name in a record; null when absent or not a record.
    const LiteralValue* member(const std::string& name) const;

    // Kind name for messages: "none", "bool", "int", "real", "text", "list", "record".
    static const char* kindName(Kind kind);

    bool operator==(const LiteralValue& o) const;
    bool operator!=(const LiteralValue& o) const { return !(*this == o); }

private:
    Kind kind_ = Kind::None;
    int64_t int_ = 0;
    double real_ = 0.0;
    std::string text_;
    Items items_;
    Members members_;
};

}  // namespace ostrel
