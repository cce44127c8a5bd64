#pragma once
// Named values shared by queue records, store rows and cloud records.
// Threading: plain value types; no shared state.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class Value;
using List = std::vector<Value>;

class Value {
public:
    enum class Type { Null, Int, Real, Text, List };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : type_(Type::Int), int_(v) {}
    Value(unsigned v) : type_(Type::Int), int_(v) {}
    Value(long v) : type_(Type::Int), int_(v) {}
    Value(long long v) : type_(Type::Int), int_(v) {}
    Value(unsigned long v) : type_(Type::Int), int_(static_cast<int64_t>(v)) {}
    Value(double v) : type_(Type::Real), real_(v) {}
    Value(const char* v) : type_(Type::Text), text_(v) {}
    Value(std::string v) : type_(Type::Text), text_(std::move(v)) {}
    Value(List v) : type_(Type::List), list_(std::move(v)) {}
    Value(bool) = delete;  // avoid silent bool -> int conversions

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isInt() const { return type_ == Type::Int; }
    bool isReal() const { return type_ == Type::Real; }
    bool isNumber() const { return isInt() || isReal(); }
    bool isText() const { return type_ == Type::Text; }
    bool isList() const { return type_ == Type::List; }

    // Accessors return a neutral value for the wrong type; check the type first
    // where the difference matters.
    int64_t asInt() const { return isInt() ? int_ : isReal() ? static_cast<int64_t>(real_) : 0; }
    double asReal() const { return isReal() ? real_ : isInt() ? static_cast<double>(int_) : 0.0; }
    const std::string& asText() const;
    const List& asList() const;

    // Value-text form: decimal for whole numbers, shortest round-trip text for
    // reals (see ValueText), texts unchanged, "" for null, items joined by ",".
    std::string toText() const;

    // Strict equality: same type and same content (1 != 1.0).
    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    Type type_ = Type::Null;
    int64_t int_ = 0;
    double real_ = 0.0;
    std::string text_;
    List list_;
};

// Ordered set of named values; keys keep their first insertion order.
class Record {
public:
    using Entry = std::pair<std::string, Value>;

    Record() = default;
    Record(std::initializer_list<Entry> init);

    // Inserts a null value when the key is missing.
    Value& operator[](const std::string& key);
    void set(const std::string& key, Value v) { (*this)[key] = std::move(v); }

    bool contains(const std::string& key) const { return find(key) != nullptr; }
    const Value* find(const std::string& key) const;
    Value* find(const std::string& key);
    // The value, or null when the key is missing.
    const Value& get(const std::string& key) const;
    bool erase(const std::string& key);

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<std::string> keys() const;

    bool operator==(const Record& o) const;
    bool operator!=(const Record& o) const { return !(*this == o); }

private:
    std::vector<Entry> entries_;
};

using Records = std::vector<Record>;

}  // namespace ostrel
