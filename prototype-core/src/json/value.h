#pragma once
// The in-memory JSON value that every subsystem builds its results in and reads its inputs
// from. Three things about it are load-bearing for the stored formats:
//   - numbers keep their kind: an unsigned integer, a negative integer and a float never
//     compare equal and are written differently (1 and 1.0 differ; -0.0 stays a float);
//   - objects hold each key once and iterate in ascending byte order of the keys, so the
//     text written from a value never depends on insertion order;
//   - a float that is not finite never becomes a number: it becomes null.
// A value may also stand for a text the canonical writer wrote before (a stored record on
// its way into a reply): the writers copy that text as it is, instead of a tree being read
// from it only to be written again. Such a value is opaque: nothing can be read from it.
// Values built by code can nest deeper than anything the reader accepts, so copying,
// comparing and destroying a value never recurse.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vkr::json {

class Value;
struct Member;

using Array = std::vector<Value>;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Written };
enum class NumberKind : std::uint8_t { Unsigned, Negative, Float };

// A JSON object: members kept sorted by key bytes, one member per key. Lookup is a binary
// search; objects are small and read far more often than they are built.
class Object {
public:
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;
    // Members in any order; a repeated key keeps its last value.
    Object(std::initializer_list<std::pair<std::string_view, Value>> members);

    // Members in any order; a repeated key keeps its last value.
    static Object from_members(std::vector<Member> members);

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    const Member& member_at(std::size_t index) const;  // in key order; index < size()

    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

    // Puts the value under the key, replacing and handing back what the key held before.
    std::optional<Value> insert(std::string key, Value value);
    // The value under the key, inserted as null when absent.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);
    void reserve(std::size_t count);
    void clear() noexcept;

    // Gives the members up, in key order, leaving the object empty.
    std::vector<Member> take_members() noexcept;

private:
    friend class Value;
    friend struct SortedMembers;
    std::vector<Member> members_;
};

class Value {
public:
    Value() noexcept : tag_(Tag::Null) {}
    Value(std::nullptr_t) noexcept : tag_(Tag::Null) {}
    Value(bool b) noexcept : tag_(Tag::Bool) { bool_ = b; }
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T number) noexcept {
        if constexpr (std::is_signed_v<T>) {
            set_integer(static_cast<std::int64_t>(number));
        } else {
            tag_ = Tag::Unsigned;
            unsigned_ = static_cast<std::uint64_t>(number);
        }
    }
    // A float that is not finite becomes null.
    Value(double number) noexcept;
    Value(std::string text) noexcept;
    Value(std::string_view text);
    Value(const char* text);
    Value(Array elements) noexcept;
    Value(Object object) noexcept;

    Value(const Value& other);
    // Moves and destruction run for every node a reader builds or a container drops, so
    // their common paths are inline; taking a container apart stays out of line.
    Value(Value&& other) noexcept : tag_(Tag::Null) { take_from(std::move(other)); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this == &other) return *this;
        if (tag_ == Tag::Array || tag_ == Tag::Object) return move_into_container(std::move(other));
        // Nothing can live inside this value: take `other` over directly.
        if (tag_ != Tag::Null) destroy();
        take_from(std::move(other));
        return *this;
    }
    ~Value() {
        if (tag_ >= Tag::String) destroy();
    }

    static Value unsigned_integer(std::uint64_t number) noexcept { return Value(number); }
    static Value signed_integer(std::int64_t number) noexcept { return Value(number); }
    static Value float_number(double number) noexcept { return Value(number); }
    static Value empty_array() noexcept;
    static Value empty_object() noexcept;
    // A value that is `text`, which must be exactly what write_json_compact writes for some
    // value (is_compact_canonical_json in json/canonical_text.h says so of a text). Its
    // members and elements cannot be read; it equals only a written value of the same text.
    static Value written(std::string text) noexcept;

    Kind kind() const noexcept;
    bool is_null() const noexcept { return tag_ == Tag::Null; }
    bool is_bool() const noexcept { return tag_ == Tag::Bool; }
    bool is_number() const noexcept {
        return tag_ == Tag::Unsigned || tag_ == Tag::Negative || tag_ == Tag::Float;
    }
    bool is_unsigned() const noexcept { return tag_ == Tag::Unsigned; }
    bool is_negative() const noexcept { return tag_ == Tag::Negative; }
    bool is_float() const noexcept { return tag_ == Tag::Float; }
    bool is_string() const noexcept { return tag_ == Tag::String; }
    bool is_array() const noexcept { return tag_ == Tag::Array; }
    bool is_object() const noexcept { return tag_ == Tag::Object; }
    bool is_written() const noexcept { return tag_ == Tag::Written; }
    // The text of a written value; empty for any other kind.
    std::string_view written_text() const noexcept;
    // Only meaningful for numbers; Float for anything else.
    NumberKind number_kind() const noexcept;

    // Checked reads: empty when the value is of another kind.
    std::optional<bool> get_bool() const noexcept;
    std::optional<std::uint64_t> get_u64() const noexcept;   // unsigned kind only
    std::optional<std::int64_t> get_i64() const noexcept;    // any integer within i64
    std::optional<double> get_f64() const noexcept;          // any number, nearest double
    std::optional<std::string_view> get_string() const noexcept;

    const std::string* if_string() const noexcept { return is_string() ? &string_ : nullptr; }
    std::string* if_string() noexcept { return is_string() ? &string_ : nullptr; }
    const Array* if_array() const noexcept { return is_array() ? &array_ : nullptr; }
    Array* if_array() noexcept { return is_array() ? &array_ : nullptr; }
    const Object* if_object() const noexcept { return is_object() ? &object_ : nullptr; }
    Object* if_object() noexcept { return is_object() ? &object_ : nullptr; }

    // Whole-kind views of strings and arrays, as strict as as_object() below: on a value
    // of another kind the program stops with a message (read such a value with if_string(),
    // if_array() or get_string()), so it is never taken for "" or [] nor replaced by one.
    const std::string& as_string() const noexcept;
    const Array& as_array() const noexcept;
    std::string& as_string() noexcept;
    Array& as_array() noexcept;

    // The object of a value that is one. On a value of any other kind the program stops
    // with a message: a value whose kind is not known beforehand is read with if_object(),
    // so an odd value is never taken for an empty object nor replaced by one.
    const Object& as_object() const;
    Object& as_object();

    // The member under `key` of an object, the element at `index` of an array; null
    // pointer when absent or when the value is of another kind.
    const Value* get(std::string_view key) const noexcept;
    Value* get(std::string_view key) noexcept;
    const Value* get(std::size_t index) const noexcept;

    // The raw number of each kind; only meaningful when the kind matches.
    std::uint64_t unsigned_value() const noexcept { return is_unsigned() ? unsigned_ : 0; }
    std::int64_t negative_value() const noexcept { return is_negative() ? negative_ : 0; }
    double float_value() const noexcept { return is_float() ? float_ : 0.0; }

    friend bool operator==(const Value& a, const Value& b) noexcept;

private:
    enum class Tag : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object, Written };

    void set_integer(std::int64_t number) noexcept {
        if (number < 0) {
            tag_ = Tag::Negative;
            negative_ = number;
        } else {
            tag_ = Tag::Unsigned;
            unsigned_ = static_cast<std::uint64_t>(number);
        }
    }
    void destroy() noexcept;            // releases the payload; leaves the value null
    // `this` holds nothing (null or a scalar) on entry; `other` is left null.
    void take_from(Value&& other) noexcept;
    Value& move_into_container(Value&& other) noexcept;
    void copy_scalar_from(const Value& other);  // every kind but array and object
    static void copy_deep(const Value& source, Value& target);
    static bool equal_deep(const Value& a, const Value& b) noexcept;

    Tag tag_;
    union {
        bool bool_;
        std::uint64_t unsigned_;
        std::int64_t negative_;
        double float_;
        std::string string_;  // String and Written
        Array array_;
        Object object_;
    };
};

struct Member {
    std::string key;
    Value value;
};

// Structural equality: same kinds, numbers of the same kind and value (0.0 equals -0.0),
// strings by bytes, arrays element by element, objects key by key. Never recurses.
bool json_value_eq(const Value& a, const Value& b) noexcept;

inline void Value::take_from(Value&& other) noexcept {
    // What is left in `other` is an empty string or container: it is released at once,
    // without the walk that destroy() makes.
    switch (other.tag_) {
        case Tag::Null: break;
        case Tag::Bool: bool_ = other.bool_; break;
        case Tag::Unsigned: unsigned_ = other.unsigned_; break;
        case Tag::Negative: negative_ = other.negative_; break;
        case Tag::Float: float_ = other.float_; break;
        case Tag::String:
        case Tag::Written:
            new (&string_) std::string(std::move(other.string_));
            other.string_.~basic_string();
            break;
        case Tag::Array:
            new (&array_) Array(std::move(other.array_));
            other.array_.~Array();
            break;
        case Tag::Object:
            new (&object_) Object(std::move(other.object_));
            other.object_.~Object();
            break;
    }
    tag_ = other.tag_;
    other.tag_ = Tag::Null;
}

inline Value Value::empty_array() noexcept { return Value(Array{}); }
inline Value Value::empty_object() noexcept { return Value(Object{}); }

inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline const Member& Object::member_at(std::size_t index) const { return members_[index]; }

// An independent deep copy (objects keep byte order, numbers keep their kind).
Value json_value_to_value(const Value& value);

// json_map_insert: puts `value` under `key` and hands back what the key held before.
std::optional<Value> json_map_insert(Object& object, std::string key, Value value);

}  // namespace vkr::json
