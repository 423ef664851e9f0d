#pragma once
// Records and enumerations declared once, as tables, with every JSON form derived from the
// table:
//   - reading from text, in the object form or the positional (array) form, with the
//     nesting limit and " at line L column C" positions;
//   - reading from a JSON value, in both forms, without positions;
//   - writing as a JSON value (an object, so keys come out in byte order);
//   - writing as compact text, fields in declared order (the journal payloads).
//
// Declaring a record, next to the struct, in the struct's own namespace:
//
//     struct Device {
//         std::string model;
//         std::string board_revision;
//         bool boardview_available = false;
//         std::optional<std::string> net_mapping_version;
//         std::optional<std::string> mapping_review_ref;
//     };
//     constexpr auto json_record(std::type_identity<Device>) {
//         using json::field;
//         return json::record<Device>("Device", json::UnknownKeys::Refuse,
//                                     field("model", &Device::model),
//                                     field("board_revision", &Device::board_revision),
//                                     field("boardview_available", &Device::boardview_available),
//                                     field("net_mapping_version", &Device::net_mapping_version),
//                                     field("mapping_review_ref", &Device::mapping_review_ref));
//     }
//
// The C++ type of each member decides its JSON kind: std::string, bool, std::uint32_t,
// std::uint64_t, std::int64_t, double, json::Value (any value, held unchanged),
// std::optional<T>, std::vector<T>, std::set<std::string>, std::map<std::string, T>,
// enumerations declared with json_enum and records declared with json_record.
// A std::optional member is optional (absent or null: none); every other member is
// required unless its field says kDefaulted, in which case an absent key keeps the
// struct's default member value. Then, for instance:
//
//     Result<Device> d = json::from_json_text<Device>(text);
//     Value v = json::to_json_value(device);          // byte-ordered keys
//     std::string payload = json::to_json_text(device);  // declared order
//
// Enumerations: variants numbered from 0 in declared order, names as written in JSON:
//
//     enum class Tev { Valid, Partial, Invalid };
//     constexpr auto json_enum(std::type_identity<Tev>) {
//         return json::enumeration<Tev>("Tev", "VALID", "PARTIAL", "INVALID");
//     }
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace vkr::json {

enum class UnknownKeys : std::uint8_t { Refuse, Skip };

// Field rules, combined with |.
inline constexpr unsigned kRequired = 0;
// An absent key keeps the struct's default member value (a present null is still
// refused); the positional form may end before this field.
inline constexpr unsigned kDefaulted = 1u << 0;
// An optional field that is none when the positional form ends before it (elsewhere an
// optional field must be present there, as null).
inline constexpr unsigned kNoneWhenArrayEnds = 1u << 1;
// Writers leave the key out when the optional field is none.
inline constexpr unsigned kOmitWhenNone = 1u << 2;

template <class R, class T>
struct Field {
    std::string_view name;
    T R::*member;
    unsigned rules = kRequired;
    // Replaces the kind's name in failures (an unsigned 64-bit index named "usize").
    std::string_view expecting = {};
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, unsigned rules = kRequired,
                            std::string_view expecting = {}) {
    return Field<R, T>{name, member, rules, expecting};
}

template <class F>
struct FieldMember;
template <class R, class T>
struct FieldMember<Field<R, T>> {
    using type = T;
};

template <class R, class... Fields>
struct RecordTable {
    static constexpr std::size_t size = sizeof...(Fields);
    template <std::size_t I>
    using MemberType = typename FieldMember<std::tuple_element_t<I, std::tuple<Fields...>>>::type;
    std::string_view name;  // "Session": failures name the record "struct Session"
    UnknownKeys unknown_keys;
    std::tuple<Fields...> fields;
    std::array<std::string_view, sizeof...(Fields)> names;
};

template <class R, class... Fields>
constexpr RecordTable<R, Fields...> record(std::string_view name, UnknownKeys unknown_keys,
                                           Fields... fields) {
    static_assert(sizeof...(Fields) <= 64, "a record holds at most 64 fields");
    return RecordTable<R, Fields...>{name, unknown_keys, std::tuple<Fields...>(fields...),
                                     {fields.name...}};
}

template <class E, std::size_t N>
struct EnumTable {
    std::string_view name;
    std::array<std::string_view, N> names;
};

template <class E, class... Names>
constexpr EnumTable<E, sizeof...(Names)> enumeration(std::string_view name, Names... names) {
    return EnumTable<E, sizeof...(Names)>{name, {std::string_view(names)...}};
}

template <class T>
concept JsonRecord = requires { json_record(std::type_identity<T>{}); };
template <class T>
concept JsonEnum = std::is_enum_v<T> && requires { json_enum(std::type_identity<T>{}); };

template <JsonRecord R>
inline constexpr auto record_table = json_record(std::type_identity<R>{});
template <JsonEnum E>
inline constexpr auto enum_table = json_enum(std::type_identity<E>{});

// ---- failure texts -------------------------------------------------------------------------

namespace detail {

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string struct_expectation(std::string_view name);
std::string too_few_elements(std::size_t count, std::string_view name, std::size_t fields);
std::string too_many_elements(std::size_t count);

enum class IntegerWidth { U32, U64, I64 };
// Reads an integer of the width at the cursor; floats are an invalid type, integers
// beyond the width (or negative for unsigned widths) an invalid value.
bool read_integer_text(TextReader& reader, IntegerWidth width, std::string_view expected,
                       NumberToken& out);
bool read_integer_value(const Value& value, IntegerWidth width, std::string_view expected,
                        std::string& why);

inline std::string_view or_default(std::string_view given, std::string_view fallback) {
    return given.empty() ? fallback : given;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

// ---- codecs: one per member kind -----------------------------------------------------------
// read_text: at the cursor of a text reader; read_value: from a value (`why` receives the
// failure); write_text: compact text; to_value: a JSON value. `expecting` is the field's
// override of the kind's name (empty: the kind's own).

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
    static bool read_text(TextReader& r, std::string& out, std::string_view expecting) {
        if (r.peek() == '"') return r.read_string(out);
        return r.fail_invalid_type(detail::or_default(expecting, "a string"));
    }
    static bool read_value(const Value& v, std::string& out, std::string& why,
                           std::string_view expecting) {
        if (const auto* s = v.if_string()) {
            out = *s;
            return true;
        }
        why = detail::invalid_type(v, detail::or_default(expecting, "a string"));
        return false;
    }
    static void write_text(std::string& out, const std::string& v) { json_write_string(out, v); }
    static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<bool> {
    static bool read_text(TextReader& r, bool& out, std::string_view expecting) {
        const int c = r.peek();
        if (c == 't' || c == 'f') {
            Value literal;
            if (!r.read_literal(literal)) return false;
            out = *literal.get_bool();
            return true;
        }
        return r.fail_invalid_type(detail::or_default(expecting, "a boolean"));
    }
    static bool read_value(const Value& v, bool& out, std::string& why, std::string_view expecting) {
        if (auto b = v.get_bool()) {
            out = *b;
            return true;
        }
        why = detail::invalid_type(v, detail::or_default(expecting, "a boolean"));
        return false;
    }
    static void write_text(std::string& out, bool v) { out += v ? "true" : "false"; }
    static Value to_value(bool v) { return Value(v); }
};

template <class Int, detail::IntegerWidth Width>
struct IntegerCodec {
    static constexpr std::string_view kName = Width == detail::IntegerWidth::U32   ? "u32"
                                              : Width == detail::IntegerWidth::U64 ? "u64"
                                                                                   : "i64";
    static bool read_text(TextReader& r, Int& out, std::string_view expecting) {
        NumberToken number;
        if (!detail::read_integer_text(r, Width, detail::or_default(expecting, kName), number)) {
            return false;
        }
        out = number.kind == NumberKind::Negative ? static_cast<Int>(number.negative_value)
                                                  : static_cast<Int>(number.unsigned_value);
        return true;
    }
    static bool read_value(const Value& v, Int& out, std::string& why, std::string_view expecting) {
        if (!detail::read_integer_value(v, Width, detail::or_default(expecting, kName), why)) {
            return false;
        }
        out = v.is_negative() ? static_cast<Int>(v.negative_value())
                              : static_cast<Int>(v.unsigned_value());
        return true;
    }
    static void write_text(std::string& out, Int v) {
        if constexpr (std::is_signed_v<Int>) {
            json_write_i64(out, v);
        } else {
            json_write_u64(out, v);
        }
    }
    static Value to_value(Int v) { return Value(v); }
};

template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, detail::IntegerWidth::U32> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, detail::IntegerWidth::U64> {};
template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t, detail::IntegerWidth::I64> {};

// Floats only appear in values that code builds; any number reads as its nearest double.
template <>
struct Codec<double> {
    static bool read_text(TextReader& r, double& out, std::string_view expecting) {
        const int c = r.peek();
        if (c == '-' || (c >= '0' && c <= '9')) {
            NumberToken number;
            if (!r.read_number(number)) return false;
            out = *number.to_value().get_f64();
            return true;
        }
        return r.fail_invalid_type(detail::or_default(expecting, "f64"));
    }
    static bool read_value(const Value& v, double& out, std::string& why, std::string_view expecting) {
        if (auto f = v.get_f64()) {
            out = *f;
            return true;
        }
        why = detail::invalid_type(v, detail::or_default(expecting, "f64"));
        return false;
    }
    static void write_text(std::string& out, double v) { json_write_number(out, v); }
    static Value to_value(double v) { return Value(v); }
};

template <>
struct Codec<Value> {
    static bool read_text(TextReader& r, Value& out, std::string_view) { return r.read_value(out); }
    static bool read_value(const Value& v, Value& out, std::string&, std::string_view) {
        out = v;
        return true;
    }
    static void write_text(std::string& out, const Value& v) { write_json_compact(v, out); }
    static Value to_value(const Value& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
    static bool read_text(TextReader& r, std::optional<T>& out, std::string_view expecting) {
        if (r.peek() == 'n') {
            Value null;
            out.reset();
            return r.read_literal(null);
        }
        return Codec<T>::read_text(r, out.emplace(), expecting);
    }
    static bool read_value(const Value& v, std::optional<T>& out, std::string& why,
                           std::string_view expecting) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        return Codec<T>::read_value(v, out.emplace(), why, expecting);
    }
    static void write_text(std::string& out, const std::optional<T>& v) {
        if (v) {
            Codec<T>::write_text(out, *v);
        } else {
            out += "null";
        }
    }
    static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
};

// Lists from a value reserve room for at most this much before reading, so that a
// claimed length cannot make the reader allocate beyond what the elements hold.
inline constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

template <class T>
struct Codec<std::vector<T>> {
    static bool read_text(TextReader& r, std::vector<T>& out, std::string_view expecting) {
        if (r.peek() != '[') return r.fail_invalid_type("a sequence");
        if (!r.begin_list()) return false;
        out.clear();
        for (bool first = true;; first = false) {
            if (!r.next_element(first)) return r.ok();
            out.emplace_back();
            if (!Codec<T>::read_text(r, out.back(), expecting)) return false;
        }
    }
    static bool read_value(const Value& v, std::vector<T>& out, std::string& why,
                           std::string_view expecting) {
        const Array* elements = v.if_array();
        if (!elements) {
            why = detail::invalid_type(v, "a sequence");
            return false;
        }
        out.clear();
        out.reserve(std::min(elements->size(), kListReserveBytes / sizeof(T)));
        for (const Value& element : *elements) {
            out.emplace_back();
            if (!Codec<T>::read_value(element, out.back(), why, expecting)) return false;
        }
        return true;
    }
    static void write_text(std::string& out, const std::vector<T>& v) {
        out.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out.push_back(',');
            Codec<T>::write_text(out, v[i]);
        }
        out.push_back(']');
    }
    static Value to_value(const std::vector<T>& v) {
        Array elements;
        elements.reserve(v.size());
        for (const T& element : v) elements.push_back(Codec<T>::to_value(element));
        return Value(std::move(elements));
    }
};

// An ordered set of texts: given as an array, repeats collapse, held in byte order.
template <>
struct Codec<std::set<std::string>> {
    static bool read_text(TextReader& r, std::set<std::string>& out, std::string_view) {
        if (r.peek() != '[') return r.fail_invalid_type("a sequence");
        if (!r.begin_list()) return false;
        out.clear();
        std::string text;
        for (bool first = true;; first = false) {
            if (!r.next_element(first)) return r.ok();
            text.clear();
            if (!Codec<std::string>::read_text(r, text, {})) return false;
            out.insert(text);
        }
    }
    static bool read_value(const Value& v, std::set<std::string>& out, std::string& why,
                           std::string_view) {
        const Array* elements = v.if_array();
        if (!elements) {
            why = detail::invalid_type(v, "a sequence");
            return false;
        }
        out.clear();
        for (const Value& element : *elements) {
            const auto* text = element.if_string();
            if (!text) {
                why = detail::invalid_type(element, "a string");
                return false;
            }
            out.insert(*text);
        }
        return true;
    }
    static void write_text(std::string& out, const std::set<std::string>& v) {
        json_write_string_set(out, v);
    }
    static Value to_value(const std::set<std::string>& v) {
        Array elements;
        elements.reserve(v.size());
        for (const std::string& text : v) elements.emplace_back(text);
        return Value(std::move(elements));
    }
};

// An ordered map keyed by text (byte order); a key given twice keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
    static bool read_text(TextReader& r, std::map<std::string, T>& out, std::string_view expecting) {
        if (r.peek() != '{') return r.fail_invalid_type("a map");
        if (!r.begin_map()) return false;
        out.clear();
        std::string_view key;
        for (bool first = true;; first = false) {
            if (!r.next_key(first, key)) return r.ok();
            // The view dies with the next key read, which the value may contain.
            std::string owned_key(key);
            if (!r.read_colon()) return false;
            T value{};
            if (!Codec<T>::read_text(r, value, expecting)) return false;
            out.insert_or_assign(std::move(owned_key), std::move(value));
        }
    }
    static bool read_value(const Value& v, std::map<std::string, T>& out, std::string& why,
                           std::string_view expecting) {
        const Object* object = v.if_object();
        if (!object) {
            why = detail::invalid_type(v, "a map");
            return false;
        }
        out.clear();
        for (const Member& member : *object) {
            T value{};
            if (!Codec<T>::read_value(member.value, value, why, expecting)) return false;
            out.emplace_hint(out.end(), member.key, std::move(value));
        }
        return true;
    }
    static void write_text(std::string& out, const std::map<std::string, T>& v) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out.push_back(',');
            first = false;
            json_write_string(out, key);
            out.push_back(':');
            Codec<T>::write_text(out, value);
        }
        out.push_back('}');
    }
    static Value to_value(const std::map<std::string, T>& v) {
        std::vector<Member> members;
        members.reserve(v.size());
        for (const auto& [key, value] : v) members.push_back(Member{String(key), Codec<T>::to_value(value)});
        return Value(Object::from_members(std::move(members)));
    }
};

// ---- enumerations ----------------------------------------------------------------------------

template <JsonEnum E>
constexpr std::string_view enum_name(E variant) {
    const auto index = static_cast<std::size_t>(variant);
    return index < enum_table<E>.names.size() ? enum_table<E>.names[index] : std::string_view();
}

template <JsonEnum E>
constexpr std::optional<E> match_enum_name(std::string_view name) {
    const auto& names = enum_table<E>.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <JsonEnum E>
struct Codec<E> {
    static constexpr std::span<const std::string_view> names() { return enum_table<E>.names; }

    // A string holding the name, or an object whose one key is the name with null.
    static bool read_text(TextReader& r, E& out, std::string_view) {
        const int c = r.peek();
        std::string_view name;
        if (c == '"') {
            if (!r.read_key(name)) return false;
            return resolve_text(r, name, out);
        }
        if (c != '{') return r.fail_invalid_type("string or map");
        if (!r.begin_map()) return false;
        if (!r.next_key(true, name)) {
            return r.ok() && r.fail_invalid_value("map", "map with a single key");
        }
        if (!resolve_text(r, name, out) || !r.read_colon()) return false;
        if (r.peek() != 'n') return r.fail_invalid_type("unit");
        Value null;
        if (!r.read_literal(null)) return false;
        if (r.next_key(false, name)) return r.fail_invalid_value("map", "map with a single key");
        return r.ok();
    }
    static bool read_value(const Value& v, E& out, std::string& why, std::string_view) {
        if (const auto* name = v.if_string()) return resolve(*name, out, why);
        const Object* object = v.if_object();
        if (!object) {
            why = detail::invalid_type(v, "string or map");
            return false;
        }
        if (object->size() != 1) {
            why = detail::invalid_value(v, "map with a single key");
            return false;
        }
        const Member& only = object->member_at(0);
        if (!resolve(only.key, out, why)) return false;
        if (!only.value.is_null()) {
            why = detail::invalid_type(only.value, "unit");
            return false;
        }
        return true;
    }
    static void write_text(std::string& out, E v) { json_write_string(out, enum_name(v)); }
    static Value to_value(E v) { return Value(enum_name(v)); }

private:
    static bool resolve(std::string_view name, E& out, std::string& why) {
        if (auto variant = match_enum_name<E>(name)) {
            out = *variant;
            return true;
        }
        why = detail::unknown_variant(name, names());
        return false;
    }
    static bool resolve_text(TextReader& r, std::string_view name, E& out) {
        if (auto variant = match_enum_name<E>(name)) {
            out = *variant;
            return true;
        }
        return r.fail(detail::unknown_variant(name, names()));
    }
};

// ---- records -------------------------------------------------------------------------------

template <JsonRecord R>
struct Codec<R> {
    using Table = std::remove_cvref_t<decltype(record_table<R>)>;
    static constexpr std::size_t kFields = Table::size;
    using Indices = std::make_index_sequence<kFields>;

    template <std::size_t I>
    using MemberType = typename Table::template MemberType<I>;
    template <std::size_t I>
    static constexpr const auto& field_at() {
        return std::get<I>(record_table<R>.fields);
    }
    static constexpr const Table& table = record_table<R>;

    template <std::size_t I>
    static constexpr bool is_optional() {
        return detail::is_optional<MemberType<I>>::value;
    }
    template <std::size_t I>
    static constexpr bool may_end_array() {
        return (field_at<I>().rules & (kDefaulted | kNoneWhenArrayEnds)) != 0;
    }
    template <std::size_t I>
    static constexpr bool may_be_absent() {
        return is_optional<I>() || (field_at<I>().rules & kDefaulted) != 0;
    }
    template <std::size_t I>
    static bool omitted(const R& record) {
        if constexpr (is_optional<I>()) {
            return (field_at<I>().rules & kOmitWhenNone) != 0 &&
                   !(record.*(field_at<I>().member)).has_value();
        } else {
            return false;
        }
    }

    static int field_index(std::string_view key) {
        for (std::size_t i = 0; i < kFields; ++i) {
            if (table.names[i] == key) return static_cast<int>(i);
        }
        return -1;
    }

    // ---- from text ----
    // Reading starts from a fresh record: absent members then hold exactly the struct's
    // defaults, whatever `out` held before.
    static bool read_text(TextReader& r, R& out, std::string_view) {
        out = R{};
        const int c = r.peek();
        if (c == '{') return read_object_text(r, out);
        if (c == '[') return read_positional_text(r, out, Indices{});
        return r.fail_invalid_type(detail::struct_expectation(table.name));
    }

    // Per-field readers and flags, indexed by field number, built once per record type.
    template <std::size_t I>
    static bool read_field_text(TextReader& r, R& out) {
        return Codec<MemberType<I>>::read_text(r, out.*(field_at<I>().member), field_at<I>().expecting);
    }
    template <std::size_t I>
    static bool read_field_value(const Value& v, R& out, std::string& why) {
        return Codec<MemberType<I>>::read_value(v, out.*(field_at<I>().member), why,
                                                field_at<I>().expecting);
    }
    using TextFieldReader = bool (*)(TextReader&, R&);
    using ValueFieldReader = bool (*)(const Value&, R&, std::string&);
    template <std::size_t... I>
    static constexpr std::array<TextFieldReader, kFields> text_readers(std::index_sequence<I...>) {
        return {&read_field_text<I>...};
    }
    template <std::size_t... I>
    static constexpr std::array<ValueFieldReader, kFields> value_readers(std::index_sequence<I...>) {
        return {&read_field_value<I>...};
    }
    template <std::size_t... I>
    static constexpr std::array<bool, kFields> required_flags(std::index_sequence<I...>) {
        return {!may_be_absent<I>()...};
    }
    static constexpr std::array<TextFieldReader, kFields> kTextReaders = text_readers(Indices{});
    static constexpr std::array<ValueFieldReader, kFields> kValueReaders = value_readers(Indices{});
    static constexpr std::array<bool, kFields> kRequiredFields = required_flags(Indices{});

    // The first required field, in declared order, that was not given.
    static std::string_view first_missing(std::uint64_t seen) {
        for (std::size_t i = 0; i < kFields; ++i) {
            if (kRequiredFields[i] && (seen & (std::uint64_t{1} << i)) == 0) return table.names[i];
        }
        return {};
    }

    static bool read_object_text(TextReader& r, R& out) {
        if (!r.begin_map()) return false;
        std::uint64_t seen = 0;
        std::string_view key;
        for (bool first = true;; first = false) {
            if (!r.next_key(first, key)) {
                if (!r.ok()) return false;
                break;
            }
            const int index = field_index(key);
            if (index < 0) {
                if (table.unknown_keys == UnknownKeys::Refuse) {
                    return r.fail(detail::unknown_field(key, table.names));
                }
                if (!r.read_colon() || !r.skip_value()) return false;
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return r.fail(detail::duplicate_field(table.names[index]));
            seen |= bit;
            if (!r.read_colon()) return false;
            if (!kTextReaders[static_cast<std::size_t>(index)](r, out)) return false;
        }
        const std::string_view missing = first_missing(seen);
        if (!missing.empty()) return r.fail(detail::missing_field(missing));
        return true;
    }

    template <std::size_t... I>
    static bool read_positional_text(TextReader& r, R& out, std::index_sequence<I...>) {
        if (!r.begin_list()) return false;
        bool ended = false;
        [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if (!ended && !r.next_element(K == 0)) {
                if (!r.ok()) return false;
                ended = true;
            }
            if (ended) {
                if (may_end_array<K>()) return true;
                return r.fail(detail::too_few_elements(K, table.name, kFields));
            }
            return Codec<MemberType<K>>::read_text(r, out.*(field_at<K>().member),
                                                    field_at<K>().expecting);
        };
        if (!(one(std::integral_constant<std::size_t, I>{}) && ...)) return false;
        if (ended) return true;
        // A value where the closing bracket belongs is one element too many, with or
        // without a comma before it.
        const int after = r.peek();
        if (kFields > 0 && after >= 0 && after != ',' && after != ']') {
            return r.fail_here("trailing characters");
        }
        if (r.next_element(kFields == 0)) {
            r.peek();
            return r.fail_here("trailing characters");
        }
        return r.ok();
    }

    // ---- from a value ----
    static bool read_value(const Value& v, R& out, std::string& why, std::string_view) {
        out = R{};
        if (const Object* object = v.if_object()) return read_object_value(*object, out, why);
        if (const Array* elements = v.if_array()) {
            return read_positional_value(*elements, out, why, Indices{});
        }
        why = detail::invalid_type(v, detail::struct_expectation(table.name));
        return false;
    }

    static bool read_object_value(const Object& object, R& out, std::string& why) {
        std::uint64_t seen = 0;
        for (const Member& member : object) {
            const int index = field_index(member.key);
            if (index < 0) {
                if (table.unknown_keys == UnknownKeys::Skip) continue;
                why = detail::unknown_field(member.key, table.names);
                return false;
            }
            seen |= std::uint64_t{1} << index;
            if (!kValueReaders[static_cast<std::size_t>(index)](member.value, out, why)) return false;
        }
        const std::string_view missing = first_missing(seen);
        if (!missing.empty()) {
            why = detail::missing_field(missing);
            return false;
        }
        return true;
    }

    template <std::size_t... I>
    static bool read_positional_value(const Array& elements, R& out, std::string& why,
                                      std::index_sequence<I...>) {
        [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if (K >= elements.size()) {
                if (may_end_array<K>()) return true;
                why = detail::too_few_elements(K, table.name, kFields);
                return false;
            }
            return Codec<MemberType<K>>::read_value(elements[K], out.*(field_at<K>().member), why,
                                                    field_at<K>().expecting);
        };
        if (!(one(std::integral_constant<std::size_t, I>{}) && ...)) return false;
        if (elements.size() > kFields) {
            why = detail::too_many_elements(elements.size());
            return false;
        }
        return true;
    }

    // ---- writers ----
    template <std::size_t... I>
    static void write_fields(std::string& out, const R& record, std::index_sequence<I...>) {
        bool first = true;
        [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if (omitted<K>(record)) return;
            if (!first) out.push_back(',');
            first = false;
            json_write_string(out, field_at<K>().name);
            out.push_back(':');
            Codec<MemberType<K>>::write_text(out, record.*(field_at<K>().member));
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }
    static void write_text(std::string& out, const R& record) {
        out.push_back('{');
        write_fields(out, record, Indices{});
        out.push_back('}');
    }

    template <std::size_t... I>
    static Value to_value_impl(const R& record, std::index_sequence<I...>) {
        std::vector<Member> members;
        members.reserve(kFields);
        [[maybe_unused]] auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if (omitted<K>(record)) return;
            members.push_back(Member{String(field_at<K>().name),
                                     Codec<MemberType<K>>::to_value(record.*(field_at<K>().member))});
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
        return Value(Object::from_members(std::move(members)));
    }
    static Value to_value(const R& record) { return to_value_impl(record, Indices{}); }
};

// ---- entry points, for records and every other member kind ---------------------------------

template <class T>
concept JsonCodable = requires { sizeof(Codec<T>); };

// The whole text holds exactly one T (blanks around it are fine).
template <JsonCodable T>
Result<T> from_json_text(std::string_view text) {
    TextReader reader(text);
    T out{};
    if (!Codec<T>::read_text(reader, out, {}) || !reader.finish()) {
        return std::unexpected(reader.to_error());
    }
    return out;
}

// One T at the cursor of a reader that is part-way through a larger text.
template <JsonCodable T>
bool read_json(TextReader& reader, T& out) {
    return Codec<T>::read_text(reader, out, {});
}

// The same as a value: the record read, or the reader's failure, and never a part-read T.
template <JsonCodable T>
Result<T> read_json_at(TextReader& reader) {
    T out{};
    if (!Codec<T>::read_text(reader, out, {})) return std::unexpected(reader.to_error());
    return out;
}

template <JsonCodable T>
Result<T> from_json_value(const Value& value) {
    T out{};
    std::string why;
    if (!Codec<T>::read_value(value, out, why, {})) return fail(std::move(why));
    return out;
}

template <JsonCodable T>
Value to_json_value(const T& item) {
    return Codec<T>::to_value(item);
}

template <JsonCodable T>
void write_json(std::string& out, const T& item) {
    Codec<T>::write_text(out, item);
}

template <JsonCodable T>
std::string to_json_text(const T& item) {
    std::string out;
    Codec<T>::write_text(out, item);
    return out;
}

}  // namespace vkr::json
