#include "json/value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <tuple>

#include "json/key_order.h"

namespace vkr::json {

namespace {

bool key_less(const Member& a, const Member& b) noexcept { return key_before(a.key, b.key); }

bool is_filled_container(const Value& v) noexcept {
    if (const Array* a = v.if_array()) return !a->empty();
    if (const Object* o = v.if_object()) return !o->empty();
    return false;
}

// Moves every filled container below `root` onto a work list, one level at a time, so
// that each is destroyed holding only leaves and empty containers.
void destroy_children_iteratively(Value& root) noexcept {
    std::vector<Value> pending;
    auto move_filled_children = [&pending](Value& v) {
        if (Array* array = v.if_array()) {
            for (Value& child : *array) {
                if (is_filled_container(child)) pending.push_back(std::move(child));
            }
        } else if (Object* object = v.if_object()) {
            // Only the members' values move out, keys and order stay: the object is not
            // const, and taking its members out and back would allocate while destroying.
            for (const Member& member : *object) {
                Value& child = const_cast<Value&>(member.value);
                if (is_filled_container(child)) pending.push_back(std::move(child));
            }
        }
    };
    move_filled_children(root);
    while (!pending.empty()) {
        Value next = std::move(pending.back());
        pending.pop_back();
        move_filled_children(next);
        // `next` now holds only leaves and empty containers: its own destruction recurses
        // one level at most.
    }
}

[[noreturn]] void stop_on_kind_mismatch(std::string_view wanted, Kind found) {
    static constexpr std::string_view kKindNames[] = {"null", "bool", "number", "string", "array", "object", "written"};
    const std::string_view found_name = kKindNames[static_cast<std::size_t>(found)];
    std::fprintf(stderr, "json::Value: %.*s view of a %.*s value\n", static_cast<int>(wanted.size()), wanted.data(),
                 static_cast<int>(found_name.size()), found_name.data());
    std::abort();
}

}  // namespace

// ---- Shared blocks --------------------------------------------------------------------

namespace detail {

namespace {

// A block starts with this many users more than it has, so that it cannot be freed while
// its arena is still handing out room (the arena counts the room it gives, and takes the
// surplus back when it moves on).
constexpr std::size_t kOpenBlockUsers = std::size_t{1} << 62;
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kMaxBlock = 64 * 1024;
// A container larger than this gets storage of its own.
constexpr std::size_t kMaxShared = kMaxBlock / 4;
// Where a block's room starts, past its count.
constexpr std::size_t kBlockHeader = (sizeof(SharedBlock) + alignof(std::max_align_t) - 1) &
                                     ~(alignof(std::max_align_t) - 1);

void free_block(SharedBlock* block) noexcept {
    block->~SharedBlock();
    ::operator delete(static_cast<void*>(block));
}

}  // namespace

namespace {

void release_users(SharedBlock* block, std::size_t count) noexcept {
    if (block->users.fetch_sub(count, std::memory_order_acq_rel) == count) free_block(block);
}

// The block a shared text sits in: its address is in the 8 bytes before the text.
SharedBlock* block_of_text(const char* chars) noexcept {
    SharedBlock* block;
    std::memcpy(&block, chars - sizeof block, sizeof block);
    return block;
}

}  // namespace

void release_block(SharedBlock* block) noexcept { release_users(block, 1); }

// While a value is being taken apart, its containers and strings let go of their blocks one
// after another, and most of them sit in the same block as the one before. Their releases are
// counted here and given to the block in one atomic step when the block changes or the
// teardown ends, instead of one atomic step each. Deferring a release only keeps a block
// alive a little longer.
struct BlockArena::Releases {
    SharedBlock* block = nullptr;
    std::uintptr_t end = 0;  // of the block's bytes
    std::size_t count = 0;

    // Whether `at` lies in the block counted: then what sits there is shared from it (no
    // storage of its own can lie inside a live block, and the block is live while releases
    // of it are pending). This spares reading the block's address in front of each text
    // and room, most of which sit in the same block as the one before.
    bool counts(const void* at) const noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        return address - reinterpret_cast<std::uintptr_t>(block) < end - reinterpret_cast<std::uintptr_t>(block);
    }
    void add(SharedBlock* of) noexcept {
        if (of != block) {
            if (block != nullptr) release_users(block, count);
            block = of;
            end = reinterpret_cast<std::uintptr_t>(of) + of->size;
            count = 0;
        }
        ++count;
    }
    void settle() noexcept {
        if (block != nullptr) release_users(block, count);
        block = nullptr;
        end = 0;
        count = 0;
    }
};

void BlockArena::let_go(String& text, Releases& releases) noexcept {
    if (text.is_short()) return;
    char* const chars = text.far_.chars;
    if (releases.counts(chars)) {
        ++releases.count;
    } else if (text.form() == String::kOwn) {
        ::operator delete(chars);
    } else {
        releases.add(block_of_text(chars));
    }
}

template <typename T>
void BlockArena::let_go(NodeVector<T>& container, Releases& releases) noexcept {
    if (container.data_ == nullptr) return;
    if (releases.counts(container.data_)) {
        ++releases.count;
    } else if (SharedBlock* shared = container.block()) {
        releases.add(shared);
    } else {
        NodeVector<T>::deallocate(container.data_);
    }
}

void BlockArena::close() noexcept {
    if (block_ == nullptr) return;
    const std::size_t surplus = kOpenBlockUsers - given_;
    release_users(block_, surplus);
    block_ = nullptr;
    free_ = end_ = nullptr;
    given_ = 0;
}

namespace {

// A shared string's room: its block's address, then the text and its closing zero.
constexpr std::size_t kStringHeader = sizeof(SharedBlock*);

std::size_t string_room_bytes(std::size_t capacity) noexcept { return kStringHeader + capacity + 1; }

}  // namespace

BlockArena::StringRoom BlockArena::string_room(std::size_t capacity) {
    void* at = take(string_room_bytes(capacity));
    if (at == nullptr) {
        taken_ += capacity + 1;
        return StringRoom{static_cast<char*>(::operator new(capacity + 1)), capacity, nullptr};
    }
    std::memcpy(at, &block_, sizeof block_);
    return StringRoom{static_cast<char*>(at) + kStringHeader, capacity, block_};
}

String BlockArena::finish_string(StringRoom room, std::size_t size) noexcept {
    if (size <= String::kShortMax) {
        String out(std::string_view(room.chars, size));
        drop_string_room(room);
        return out;
    }
    String out;
    room.chars[size] = 0;
    if (room.block == nullptr) {
        out.set_far(room.chars, size, String::kOwn);
        return out;
    }
    // The room was the last taken: what the text did not use goes back to the block.
    char* const start = room.chars - kStringHeader;
    const auto rounded = [](std::size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); };
    if (room.block == block_ && start + rounded(string_room_bytes(room.capacity)) == free_) {
        free_ = start + rounded(string_room_bytes(size));
    }
    out.set_far(room.chars, size, String::kShared);
    return out;
}

void BlockArena::drop_string_room(StringRoom room) noexcept {
    if (room.block == nullptr) {
        ::operator delete(room.chars);
    } else if (room.block == block_) {
        char* const start = room.chars - kStringHeader;
        const std::size_t bytes = (string_room_bytes(room.capacity) + kAlign - 1) & ~(kAlign - 1);
        if (start + bytes == free_) free_ = start;
        --given_;
    } else {
        release_block(room.block);  // its arena counted it when it moved on
    }
}

void* BlockArena::take_from_new_block(std::size_t bytes) {
    if (bytes > kMaxShared) return nullptr;
    // The first block holds about what a text of this size reads into; each next one doubles.
    std::size_t size = last_block_ == 0 ? std::clamp(2 * text_size_, kFirstBlock, kMaxBlock)
                                        : std::min(2 * last_block_, kMaxBlock);
    size = std::max(size, kBlockHeader + bytes);
    close();
    void* raw = ::operator new(size);
    taken_ += size;
    block_ = new (raw) SharedBlock{};
    block_->users.store(kOpenBlockUsers, std::memory_order_relaxed);
    block_->size = size;
    last_block_ = size;
    free_ = static_cast<char*>(raw) + kBlockHeader;
    end_ = static_cast<char*>(raw) + size;
    void* at = free_;
    free_ += bytes;
    given_ = 1;
    return at;
}

}  // namespace detail

// ---- String ----------------------------------------------------------------------------

void String::assign_own(const char* text, std::size_t size) {
    if (size > kSizeMask) throw std::length_error("json string too large");
    char* chars = static_cast<char*>(::operator new(size + 1));
    std::memcpy(chars, text, size);
    chars[size] = 0;
    set_far(chars, size, kOwn);
}

void String::release() noexcept {
    detail::BlockArena::Releases releases;
    detail::BlockArena::let_go(*this, releases);
    releases.settle();
}

std::ostream& operator<<(std::ostream& out, const String& text) { return out << text.view(); }

// ---- Object ----------------------------------------------------------------------------

Object::Object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    std::vector<Member> list;
    list.reserve(members.size());
    for (const auto& [key, value] : members) list.push_back(Member{String(key), value});
    *this = from_members(std::move(list));
}

Object Object::from_members(std::vector<Member> members) {
    Object object;
    bool ascending = true;
    for (std::size_t i = 1; i < members.size() && ascending; ++i) {
        ascending = key_before(members[i - 1].key, members[i].key);
    }
    if (!ascending) {
        // Stable, so that among repeated keys the last one given is the last of its run.
        std::stable_sort(members.begin(), members.end(), key_less);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
            if (kept != i) members[kept] = std::move(members[i]);
            ++kept;
        }
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
    }
    object.members_ = std::move(members);
    return object;
}

const Value* Object::find(std::string_view key) const noexcept {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return key_before(m.key, k); });
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

std::optional<Value> Object::insert(std::string_view key, Value value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return key_before(m.key, k); });
    if (it != members_.end() && it->key == key) {
        std::optional<Value> previous(std::move(it->value));
        it->value = std::move(value);
        return previous;
    }
    members_.insert(it, Member{String(key), std::move(value)});
    return std::nullopt;
}

Value& Object::operator[](std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return key_before(m.key, k); });
    if (it != members_.end() && it->key == key) return it->value;
    return members_.insert(it, Member{String(key), Value()})->value;
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return key_before(m.key, k); });
    if (it == members_.end() || it->key != key) return false;
    members_.erase(it);
    return true;
}

void Object::reserve(std::size_t count) { members_.reserve(count); }
void Object::clear() noexcept { members_.clear(); }

std::vector<Member> Object::take_members() {
    std::vector<Member> out(std::make_move_iterator(members_.begin()), std::make_move_iterator(members_.end()));
    members_ = NodeVector<Member>();
    return out;
}

std::optional<Value> json_map_insert(Object& object, std::string_view key, Value value) {
    return object.insert(key, std::move(value));
}

// ---- Value: construction and destruction -----------------------------------------------

Value::Value(double number) noexcept {
    if (std::isfinite(number)) {
        tag_ = Tag::Float;
        float_ = number;
    } else {
        tag_ = Tag::Null;
    }
}

Value::Value(const std::string& text) : Value(std::string_view(text)) {}
Value Value::written(std::string_view text) {
    Value value(text);
    value.tag_ = Tag::Written;
    return value;
}
std::string_view Value::written_text() const noexcept {
    return tag_ == Tag::Written ? std::string_view(string_) : std::string_view();
}
Value::Value(std::string_view text) : tag_(Tag::String) { new (&string_) String(text); }
Value::Value(const char* text) : Value(std::string_view(text)) {}

Value::Value(const Value& other) : tag_(Tag::Null) { copy_deep(other, *this); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);  // first: `other` may live inside this value
        destroy();
        take_from(std::move(copy));
    }
    return *this;
}

// `this` is an array or object, so `other` may live inside it: it is moved out first.
Value& Value::move_into_container(Value&& other) noexcept {
    Value moved(std::move(other));
    destroy();
    take_from(std::move(moved));
    return *this;
}

// Containers are taken apart by plain recursion while it stays shallow, reading each node
// once and writing to none: that is what every value read from text is (the reader stops
// at 128 levels). A value built by code may be nested a million levels deep, so below a
// fixed depth the rest is taken apart with a work list instead of the stack.
void Value::destroy() noexcept {
    constexpr std::size_t kRecursiveDepth = 256;
    struct TakeApart {
        using Arena = detail::BlockArena;

        static bool holds_text(const String& text) noexcept {
            return text.data() != reinterpret_cast<const char*>(&text);
        }
        static void node(Value& v, std::size_t depth, Arena::Releases& releases) noexcept {
            if (v.tag_ < Tag::String) return;
            if (v.tag_ == Tag::Array || v.tag_ == Tag::Object) {
                container(v, depth + 1, releases);
            } else if (holds_text(v.string_)) {
                Arena::let_go(v.string_, releases);
            }
        }
        // Lets go of everything `v` holds; its nodes are left as they are, to be dropped.
        static void container(Value& v, std::size_t depth, Arena::Releases& releases) noexcept {
            if (depth >= kRecursiveDepth) destroy_children_iteratively(v);
            if (v.tag_ == Tag::Array) {
                for (Value& element : v.array_) node(element, depth, releases);
                Arena::let_go(v.array_, releases);
            } else {
                NodeVector<Member>& members = v.object_.members_;
                for (Member& member : members) {
                    if (holds_text(member.key)) Arena::let_go(member.key, releases);
                    node(member.value, depth, releases);
                }
                Arena::let_go(members, releases);
            }
        }
    };
    if (tag_ == Tag::String || tag_ == Tag::Written) {
        string_.~String();
    } else if (tag_ == Tag::Array || tag_ == Tag::Object) {
        // The releases of everything below are gathered and settled once at the end.
        detail::BlockArena::Releases releases;
        TakeApart::container(*this, 0, releases);
        releases.settle();
    }
    tag_ = Tag::Null;
}

void Value::copy_scalar_from(const Value& other) {
    switch (other.tag_) {
        case Tag::String:
        case Tag::Written: new (&string_) String(other.string_); break;
        case Tag::Bool: bool_ = other.bool_; break;
        case Tag::Unsigned: unsigned_ = other.unsigned_; break;
        case Tag::Negative: negative_ = other.negative_; break;
        case Tag::Float: float_ = other.float_; break;
        case Tag::Null:
        case Tag::Array:
        case Tag::Object: break;
    }
    // Containers are copied by copy_deep only; here they would stay null.
    if (other.tag_ != Tag::Array && other.tag_ != Tag::Object) tag_ = other.tag_;
}

// `target` is null on entry. Containers are allocated whole before their children are
// filled, so the child pointers on the work list stay valid.
void Value::copy_deep(const Value& source, Value& target) {
    std::vector<std::pair<const Value*, Value*>> work;
    work.emplace_back(&source, &target);
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (from->tag_ == Tag::Array) {
            new (&to->array_) Array(from->array_.size());
            to->tag_ = Tag::Array;
            for (std::size_t i = 0; i < from->array_.size(); ++i) {
                const Value& child = from->array_[i];
                if (child.tag_ == Tag::Array || child.tag_ == Tag::Object) {
                    work.emplace_back(&child, &to->array_[i]);
                } else {
                    to->array_[i].copy_scalar_from(child);
                }
            }
        } else if (from->tag_ == Tag::Object) {
            new (&to->object_) Object();
            to->tag_ = Tag::Object;
            const auto& members = from->object_.members_;
            to->object_.members_.resize(members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                Member& slot = to->object_.members_[i];
                slot.key = members[i].key;
                const Value& child = members[i].value;
                if (child.tag_ == Tag::Array || child.tag_ == Tag::Object) {
                    work.emplace_back(&child, &slot.value);
                } else {
                    slot.value.copy_scalar_from(child);
                }
            }
        } else {
            to->copy_scalar_from(*from);
        }
    }
}

bool Value::equal_deep(const Value& a, const Value& b) noexcept {
    std::vector<std::pair<const Value*, const Value*>> work;
    const Value* x = &a;
    const Value* y = &b;
    for (;;) {
        if (x->tag_ != y->tag_) return false;
        switch (x->tag_) {
            case Tag::Null: break;
            case Tag::Bool:
                if (x->bool_ != y->bool_) return false;
                break;
            case Tag::Unsigned:
                if (x->unsigned_ != y->unsigned_) return false;
                break;
            case Tag::Negative:
                if (x->negative_ != y->negative_) return false;
                break;
            case Tag::Float:
                if (!(x->float_ == y->float_)) return false;
                break;
            case Tag::String:
            case Tag::Written:
                if (x->string_ != y->string_) return false;
                break;
            case Tag::Array:
                if (x->array_.size() != y->array_.size()) return false;
                for (std::size_t i = x->array_.size(); i-- > 0;) {
                    work.emplace_back(&x->array_[i], &y->array_[i]);
                }
                break;
            case Tag::Object: {
                const auto& xm = x->object_.members_;
                const auto& ym = y->object_.members_;
                if (xm.size() != ym.size()) return false;
                for (std::size_t i = 0; i < xm.size(); ++i) {
                    if (xm[i].key != ym[i].key) return false;
                }
                for (std::size_t i = xm.size(); i-- > 0;) {
                    work.emplace_back(&xm[i].value, &ym[i].value);
                }
                break;
            }
        }
        if (work.empty()) return true;
        std::tie(x, y) = work.back();
        work.pop_back();
    }
}

bool operator==(const Value& a, const Value& b) noexcept { return Value::equal_deep(a, b); }
bool json_value_eq(const Value& a, const Value& b) noexcept { return a == b; }
Value json_value_to_value(const Value& value) { return Value(value); }

// ---- Value: reading ----------------------------------------------------------------------

Kind Value::kind() const noexcept {
    switch (tag_) {
        case Tag::Null: return Kind::Null;
        case Tag::Bool: return Kind::Bool;
        case Tag::Unsigned:
        case Tag::Negative:
        case Tag::Float: return Kind::Number;
        case Tag::String: return Kind::String;
        case Tag::Array: return Kind::Array;
        case Tag::Object: return Kind::Object;
        case Tag::Written: return Kind::Written;
    }
    return Kind::Null;
}

NumberKind Value::number_kind() const noexcept {
    if (tag_ == Tag::Unsigned) return NumberKind::Unsigned;
    if (tag_ == Tag::Negative) return NumberKind::Negative;
    return NumberKind::Float;
}

std::optional<bool> Value::get_bool() const noexcept {
    if (tag_ == Tag::Bool) return bool_;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::get_u64() const noexcept {
    if (tag_ == Tag::Unsigned) return unsigned_;
    return std::nullopt;
}

std::optional<std::int64_t> Value::get_i64() const noexcept {
    if (tag_ == Tag::Negative) return negative_;
    if (tag_ == Tag::Unsigned &&
        unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsigned_);
    }
    return std::nullopt;
}

std::optional<double> Value::get_f64() const noexcept {
    switch (tag_) {
        case Tag::Unsigned: return static_cast<double>(unsigned_);
        case Tag::Negative: return static_cast<double>(negative_);
        case Tag::Float: return float_;
        default: return std::nullopt;
    }
}

std::optional<std::string_view> Value::get_string() const noexcept {
    if (tag_ == Tag::String) return std::string_view(string_);
    return std::nullopt;
}

const String& Value::as_string() const noexcept {
    if (tag_ != Tag::String) stop_on_kind_mismatch("string", kind());
    return string_;
}
const Array& Value::as_array() const noexcept {
    if (tag_ != Tag::Array) stop_on_kind_mismatch("array", kind());
    return array_;
}
const Object& Value::as_object() const {
    if (tag_ != Tag::Object) stop_on_kind_mismatch("object", kind());
    return object_;
}

String& Value::as_string() noexcept {
    if (tag_ != Tag::String) stop_on_kind_mismatch("string", kind());
    return string_;
}
Array& Value::as_array() noexcept {
    if (tag_ != Tag::Array) stop_on_kind_mismatch("array", kind());
    return array_;
}
Object& Value::as_object() {
    if (tag_ != Tag::Object) stop_on_kind_mismatch("object", kind());
    return object_;
}

const Value* Value::get(std::string_view key) const noexcept {
    return tag_ == Tag::Object ? object_.find(key) : nullptr;
}
Value* Value::get(std::string_view key) noexcept {
    return tag_ == Tag::Object ? object_.find(key) : nullptr;
}
const Value* Value::get(std::size_t index) const noexcept {
    return tag_ == Tag::Array && index < array_.size() ? &array_[index] : nullptr;
}

}  // namespace vkr::json
