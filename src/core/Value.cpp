#include "core/Value.h"

#include "core/ValueText.h"

namespace ostrel {

namespace {
const std::string kEmptyText;
const List kEmptyList;
const Value kNull;
}  // namespace

const std::string& Value::asText() const { return isText() ? text_ : kEmptyText; }

const List& Value::asList() const { return isList() ? list_ : kEmptyList; }

std::string Value::toText() const {
    switch (type_) {
        case Type::Null:
            return std::string();
        case Type::Int:
            return std::to_string(int_);
        case Type::Real:
            return formatDouble(real_);
        case Type::Text:
            return text_;
        case Type::List: {
            std::string out;
            for (size_t i = 0; i < list_.size(); ++i) {
                if (i) out += ',';
                out += list_[i].toText();
            }
            return out;
        }
    }
    return std::string();
}

bool Value::operator==(const Value& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::Null:
            return true;
        case Type::Int:
            return int_ == o.int_;
        case Type::Real:
            return real_ == o.real_;
        case Type::Text:
            return text_ == o.text_;
        case Type::List:
            return list_ == o.list_;
    }
    return false;
}

Record::Record(std::initializer_list<Entry> init) {
    for (const auto& e : init) set(e.first, e.second);
}

Value& Record::operator[](const std::string& key) {
    if (Value* v = find(key)) return *v;
    entries_.emplace_back(key, Value());
    return entries_.back().second;
}

const Value* Record::find(const std::string& key) const {
    for (const auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

Value* Record::find(const std::string& key) {
    for (auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

const Value& Record::get(const std::string& key) const {
    const Value* v = find(key);
    return v ? *v : kNull;
}

bool Record::erase(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> Record::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

bool Record::operator==(const Record& o) const {
    if (size() != o.size()) return false;
    for (const auto& e : entries_) {
        const Value* v = o.find(e.first);
        if (!v || *v != e.second) return false;
    }
    return true;
}

}  // namespace ostrel
