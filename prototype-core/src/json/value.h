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
#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstring>
#include <iosfwd>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vkr::json {

class Value;
struct Member;

namespace detail {

// A block of storage that the containers read from one text share, so that reading does
// not allocate once per container and dropping the value does not free once per container.
// Each container whose elements sit in the block counts as one user; the last user to go
// frees it. Values move between threads, so the count is atomic.
struct SharedBlock {
    std::atomic<std::size_t> users;
    std::size_t size;  // bytes, this count included
};

void release_block(SharedBlock* block) noexcept;

class BlockArena;

}  // namespace detail

// The text of a string value or of a member's key. Short texts (up to 15 bytes) sit inside
// the 16 bytes of the string itself; longer ones sit either in storage of their own or in
// a block shared with the other strings and containers read from the same text, which the
// string counts as one of its users. The text is always followed by a zero byte.
// A copy always has storage of its own; a move hands the storage over as it is.
// Reads go through std::string_view, which the string converts to; str() (or a
// conversion to std::string) makes a std::string of it.
class String {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;
    // Texts up to this long sit inside the string.
    static constexpr std::size_t kShortMax = 15;

    // Explicit from the library's strings, so that a choice between one of them and a
    // String (a ?: expression) goes to the library's type.
    String() noexcept { copy_short(bytes(), nullptr, 0); }
    explicit String(std::string_view text) {
        if (text.size() <= kShortMax) {
            copy_short(bytes(), text.data(), text.size());
        } else {
            assign_own(text.data(), text.size());
        }
    }
    String(const char* text) : String(std::string_view(text)) {}
    explicit String(const std::string& text) : String(std::string_view(text)) {}
    String(const String& other) : String(other.view()) {}
    String(String&& other) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(String));
        copy_short(other.bytes(), nullptr, 0);
    }
    ~String() {
        if (!is_short()) release();
    }
    // Both assignments take the source in whole before letting go of what was held, since
    // the source may be the text held.
    String& operator=(const String& other) {
        if (this != &other) {
            String copy(other);
            swap(copy);
        }
        return *this;
    }
    String& operator=(String&& other) noexcept {
        if (this != &other) {
            String moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    String& operator=(std::string_view text) {
        if (text.size() <= kShortMax && is_short()) {
            // Nothing to let go of, and the text is read whole before it is written.
            copy_short(bytes(), text.data(), text.size());
            return *this;
        }
        String copy(text);
        swap(copy);
        return *this;
    }
    String& operator=(const char* text) { return *this = std::string_view(text); }
    String& operator=(const std::string& text) { return *this = std::string_view(text); }

    size_type size() const noexcept { return is_short() ? kShortMax - bytes()[kShortMax] : far_size(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return is_short() ? bytes() : far_.chars; }
    const char* c_str() const noexcept { return data(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    const char* cbegin() const noexcept { return begin(); }
    const char* cend() const noexcept { return end(); }
    char operator[](size_type index) const noexcept { return data()[index]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }

    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }

    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    bool contains(std::string_view text) const noexcept { return view().find(text) != npos; }
    bool contains(char c) const noexcept { return view().find(c) != npos; }
    size_type find(std::string_view text, size_type from = 0) const noexcept { return view().find(text, from); }
    size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
    size_type rfind(std::string_view text, size_type from = npos) const noexcept { return view().rfind(text, from); }
    size_type rfind(char c, size_type from = npos) const noexcept { return view().rfind(c, from); }
    size_type find_first_of(std::string_view chars, size_type from = 0) const noexcept {
        return view().find_first_of(chars, from);
    }
    size_type find_first_not_of(std::string_view chars, size_type from = 0) const noexcept {
        return view().find_first_not_of(chars, from);
    }
    // A std::string, as std::string::substr gives.
    std::string substr(size_type from = 0, size_type count = npos) const { return std::string(view().substr(from, count)); }
    int compare(std::string_view text) const noexcept { return view().compare(text); }

    void clear() noexcept {
        if (!is_short()) release();
        copy_short(bytes(), nullptr, 0);
    }
    void swap(String& other) noexcept {
        unsigned char held[sizeof(String)];
        std::memcpy(held, static_cast<const void*>(this), sizeof(String));
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(String));
        std::memcpy(static_cast<void*>(&other), held, sizeof(String));
    }
    friend void swap(String& a, String& b) noexcept { a.swap(b); }

    friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const String& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const String& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const String& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const String& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const String& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::string operator+(const String& a, std::string_view b) { return concat(a.view(), b); }
    friend std::string operator+(std::string_view a, const String& b) { return concat(a, b.view()); }
    friend std::string operator+(const String& a, const char* b) { return concat(a.view(), b); }
    friend std::string operator+(const char* a, const String& b) { return concat(a, b.view()); }
    friend std::string operator+(const String& a, const std::string& b) { return concat(a.view(), b); }
    friend std::string operator+(const std::string& a, const String& b) { return concat(a, b.view()); }
    friend std::string operator+(std::string&& a, const String& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const String& a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(char a, const String& b) { return concat(std::string_view(&a, 1), b.view()); }
    friend std::ostream& operator<<(std::ostream& out, const String& text);

private:
    friend class detail::BlockArena;

    // Byte 15 tells the form: a short string keeps 15 minus its size there (so a string of
    // 15 bytes ends in the zero it needs); a longer one keeps kOwn or kShared there.
    static constexpr unsigned char kOwn = 0x80;
    static constexpr unsigned char kShared = 0x81;
    static constexpr int kFormShift = 56;
    static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << kFormShift) - 1;

    struct Far {
        char* chars;  // a shared text has its block's address in the 8 bytes before it
        std::uint64_t size_and_form;
    };

    static std::string concat(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a);
        out.append(b);
        return out;
    }
    // Makes the 16 bytes at `to` a short string of the `size` (at most 15) bytes at `from`:
    // the text, zeros after it and the form byte. The text is read whole before anything is
    // written, with fixed-size loads that may overlap instead of a call, and the string is
    // written as two whole words: a read of the string soon after (a move) is then served
    // from those two stores, where a mix of byte stores would make it wait for them.
    static void copy_short(char* to, const char* from, std::size_t size) noexcept {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if constexpr (std::endian::native == std::endian::little) {
            if (size >= 8) {
                std::memcpy(&low, from, 8);
                if (size > 8) {
                    std::memcpy(&high, from + size - 8, 8);
                    high >>= 8 * (16 - size);
                }
            } else if (size >= 4) {
                std::uint32_t first;
                std::uint32_t last;
                std::memcpy(&first, from, 4);
                std::memcpy(&last, from + size - 4, 4);
                low = first | (std::uint64_t{last} << (8 * (size - 4)));
            } else if (size > 0) {
                const auto byte = [from](std::size_t at) {
                    return std::uint64_t{static_cast<unsigned char>(from[at])} << (8 * at);
                };
                low = byte(0) | byte(size / 2) | byte(size - 1);
            }
            high |= std::uint64_t{kShortMax - size} << 56;
        } else {
            char text[16] = {};
            if (size > 0) std::memcpy(text, from, size);
            text[kShortMax] = static_cast<char>(kShortMax - size);
            std::memcpy(&low, text, 8);
            std::memcpy(&high, text + 8, 8);
        }
        std::memcpy(to, &low, 8);
        std::memcpy(to + 8, &high, 8);
    }
    char* bytes() noexcept { return reinterpret_cast<char*>(this); }
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(this); }
    unsigned char form() const noexcept { return static_cast<unsigned char>(bytes()[kShortMax]); }
    bool is_short() const noexcept { return form() <= kShortMax; }
    size_type far_size() const noexcept { return static_cast<size_type>(far_.size_and_form & kSizeMask); }
    void set_far(char* chars, std::size_t size, unsigned char form) noexcept {
        far_.chars = chars;
        far_.size_and_form = static_cast<std::uint64_t>(size) | (static_cast<std::uint64_t>(form) << kFormShift);
    }
    // A text of more than kShortMax bytes, in storage of its own.
    void assign_own(const char* text, std::size_t size);
    void release() noexcept;

    Far far_;
};

static_assert(sizeof(String) == 16);

// The storage of arrays and of objects' members: a vector whose elements sit either in
// storage of its own or in a block shared with the other containers read from the same
// text. It is used as a std::vector is; a container that grows past its room in a shared
// block moves to storage of its own, and a copy always has storage of its own.
template <typename T>
class NodeVector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    NodeVector() noexcept = default;
    explicit NodeVector(size_type count) {
        reserve(count);
        while (size_ < count) emplace_back();
    }
    NodeVector(size_type count, const T& value) {
        reserve(count);
        while (size_ < count) emplace_back(value);
    }
    NodeVector(std::initializer_list<T> items) : NodeVector(items.begin(), items.end()) {}
    template <std::input_iterator It>
    NodeVector(It first, It last) {
        if constexpr (std::forward_iterator<It>) reserve(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    NodeVector(std::vector<T>&& items)
        : NodeVector(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}
    NodeVector(const std::vector<T>& items) : NodeVector(items.begin(), items.end()) {}
    NodeVector(const NodeVector& other) : NodeVector(other.begin(), other.end()) {}
    NodeVector(NodeVector&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ~NodeVector() {
        clear();
        release_storage();
    }
    // Both assignments take the source in whole before letting go of what was held, since
    // the source may be one of the elements held.
    NodeVector& operator=(const NodeVector& other) {
        if (this != &other) {
            NodeVector copy(other);
            swap(copy);
        }
        return *this;
    }
    NodeVector& operator=(NodeVector&& other) noexcept {
        if (this != &other) {
            NodeVector moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    NodeVector& operator=(std::initializer_list<T> items) {
        NodeVector copy(items);
        swap(copy);
        return *this;
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    static constexpr size_type max_size() noexcept {
        return std::min<size_type>(static_cast<size_type>(PTRDIFF_MAX) / sizeof(T), UINT32_MAX);
    }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    T& operator[](size_type index) noexcept { return data_[index]; }
    const T& operator[](size_type index) const noexcept { return data_[index]; }
    T& at(size_type index) {
        if (index >= size_) throw std::out_of_range("json element index out of range");
        return data_[index];
    }
    const T& at(size_type index) const {
        if (index >= size_) throw std::out_of_range("json element index out of range");
        return data_[index];
    }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    void reserve(size_type count) {
        if (count > capacity_) move_to(count);
    }
    void shrink_to_fit() {
        if (capacity_ > size_ && block() == nullptr) move_to(size_);
    }
    void clear() noexcept {
        std::destroy(data_, data_ + size_);
        size_ = 0;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) return grow_and_emplace(std::forward<Args>(args)...);
        T* made = std::construct_at(data_ + size_, std::forward<Args>(args)...);
        ++size_;
        return *made;
    }
    void pop_back() noexcept { std::destroy_at(data_ + --size_); }
    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        const size_type at = static_cast<size_type>(position - data_);
        T item(std::forward<Args>(args)...);  // first: the arguments may be elements held
        emplace_back(std::move(item));
        std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
        return data_ + at;
    }
    iterator insert(const_iterator position, const T& item) { return emplace(position, item); }
    iterator insert(const_iterator position, T&& item) { return emplace(position, std::move(item)); }
    template <std::input_iterator It>
    iterator insert(const_iterator position, It first, It last) {
        const size_type at = static_cast<size_type>(position - data_);
        const size_type before = size_;
        NodeVector items(first, last);  // first: the range may be elements held
        reserve(size_ + items.size());
        for (T& item : items) emplace_back(std::move(item));
        std::rotate(data_ + at, data_ + before, data_ + size_);
        return data_ + at;
    }
    iterator insert(const_iterator position, std::initializer_list<T> items) {
        return insert(position, items.begin(), items.end());
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        T* from = data_ + (first - data_);
        T* to = data_ + (last - data_);
        if (from != to) {
            T* kept_end = std::move(to, data_ + size_, from);
            std::destroy(kept_end, data_ + size_);
            size_ = static_cast<std::uint32_t>(kept_end - data_);
        }
        return from;
    }
    void resize(size_type count) {
        if (count < size_) {
            erase(begin() + count, end());
        } else {
            reserve(count);
            while (size_ < count) emplace_back();
        }
    }
    void resize(size_type count, const T& value) {
        if (count < size_) {
            erase(begin() + count, end());
        } else {
            const T item(value);  // first: `value` may be an element held
            reserve(count);
            while (size_ < count) emplace_back(item);
        }
    }
    void swap(NodeVector& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    friend void swap(NodeVector& a, NodeVector& b) noexcept { a.swap(b); }
    friend bool operator==(const NodeVector& a, const NodeVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    friend class detail::BlockArena;
    friend struct RelocatedNodes;  // the reader, handing its staged entries over as bytes

    // The elements' room, own or shared, follows the address of the block it sits in (null
    // for storage of its own).
    static constexpr std::size_t kHeader = sizeof(detail::SharedBlock*);

    static T* allocate(size_type count) {
        static_assert(alignof(T) <= kHeader);
        if (count > max_size()) throw std::length_error("json container too large");
        char* raw = static_cast<char*>(::operator new(kHeader + count * sizeof(T)));
        detail::SharedBlock* const own = nullptr;
        std::memcpy(raw, &own, sizeof own);
        return reinterpret_cast<T*>(raw + kHeader);
    }
    static void deallocate(T* data) noexcept { ::operator delete(reinterpret_cast<char*>(data) - kHeader); }
    // Only for a container with room.
    detail::SharedBlock* block() const noexcept {
        detail::SharedBlock* block;
        std::memcpy(&block, reinterpret_cast<const char*>(data_) - kHeader, sizeof block);
        return block;
    }
    void release_storage() noexcept {
        if (data_ == nullptr) return;
        if (detail::SharedBlock* shared = block()) {
            detail::release_block(shared);
        } else {
            deallocate(data_);
        }
    }
    // Moves the elements to storage of their own with room for `count`.
    void move_to(size_type count) {
        T* fresh = allocate(count);
        relocate_into(fresh);
        release_storage();
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(count);
    }
    void relocate_into(T* fresh) noexcept {
        for (size_type i = 0; i < size_; ++i) {
            std::construct_at(fresh + i, std::move(data_[i]));
            std::destroy_at(data_ + i);
        }
    }
    template <typename... Args>
    T& grow_and_emplace(Args&&... args) {
        const size_type count = capacity_ == 0 ? 1 : 2 * size_type{capacity_};
        T* fresh = allocate(count);
        T* made = nullptr;
        try {
            // Made before the elements move: the arguments may be elements held.
            made = std::construct_at(fresh + size_, std::forward<Args>(args)...);
        } catch (...) {
            deallocate(fresh);
            throw;
        }
        relocate_into(fresh);
        release_storage();
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(count);
        ++size_;
        return *made;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

using Array = NodeVector<Value>;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Written };
enum class NumberKind : std::uint8_t { Unsigned, Negative, Float };

// A JSON object: members kept sorted by key bytes, one member per key. Lookup is a binary
// search; objects are small and read far more often than they are built.
class Object {
public:
    using const_iterator = const Member*;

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
    std::optional<Value> insert(std::string_view key, Value value);
    // The value under the key, inserted as null when absent.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);
    void reserve(std::size_t count);
    void clear() noexcept;

    // Gives the members up, in key order, leaving the object empty.
    std::vector<Member> take_members();

private:
    friend class Value;
    friend struct SortedMembers;
    NodeVector<Member> members_;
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
    Value(String text) noexcept : tag_(Tag::String) { new (&string_) String(std::move(text)); }
    Value(const std::string& text);
    Value(std::string_view text);
    Value(const char* text);
    Value(Array elements) noexcept : tag_(Tag::Array) { new (&array_) Array(std::move(elements)); }
    Value(Object object) noexcept : tag_(Tag::Object) { new (&object_) Object(std::move(object)); }

    Value(const Value& other);
    // Destruction and moves run for every node a container drops or takes, so their common
    // paths are inline; taking a container apart stays out of line.
    Value(Value&& other) noexcept { take_from(std::move(other)); }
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
    static Value written(std::string_view text);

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

    const String* if_string() const noexcept { return is_string() ? &string_ : nullptr; }
    String* if_string() noexcept { return is_string() ? &string_ : nullptr; }
    const Array* if_array() const noexcept { return is_array() ? &array_ : nullptr; }
    Array* if_array() noexcept { return is_array() ? &array_ : nullptr; }
    const Object* if_object() const noexcept { return is_object() ? &object_ : nullptr; }
    Object* if_object() noexcept { return is_object() ? &object_ : nullptr; }

    // Whole-kind views of strings and arrays, as strict as as_object() below: on a value
    // of another kind the program stops with a message (read such a value with if_string(),
    // if_array() or get_string()), so it is never taken for "" or [] nor replaced by one.
    const String& as_string() const noexcept;
    const Array& as_array() const noexcept;
    String& as_string() noexcept;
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
        String string_;  // String and Written
        Array array_;
        Object object_;
    };
};

struct Member {
    String key;
    Value value;
};

static_assert(sizeof(Value) == 24 && sizeof(Member) == 40);

namespace detail {

// Hands out room in shared blocks to the containers read from one text. The first block is
// sized by the text and each next one doubles up to a cap, so that a small text holds a
// small block. A value kept from a large text keeps alive the blocks its containers sit in
// (at most kMaxBlock bytes each) until it goes; a copy of it holds storage of its own.
// It counts what it has taken from the system, blocks whole, so that a reader can bound
// what a text reads into.
class BlockArena {
public:
    explicit BlockArena(std::size_t text_size) noexcept : text_size_(text_size) {}
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;
    ~BlockArena() { close(); }

    // An empty container with room for `count` elements: in the current block when they
    // fit, else (a very large container) in storage of its own.
    template <typename T>
    NodeVector<T> room_for(std::size_t count) {
        static_assert(alignof(T) <= kAlign);
        NodeVector<T> out;
        if (count == 0) return out;
        void* at = count <= NodeVector<T>::max_size() ? take(NodeVector<T>::kHeader + count * sizeof(T)) : nullptr;
        if (at == nullptr) {
            out.reserve(count);
            taken_ += NodeVector<T>::kHeader + count * sizeof(T);
        } else {
            std::memcpy(at, &block_, sizeof block_);
            out.data_ = reinterpret_cast<T*>(static_cast<char*>(at) + NodeVector<T>::kHeader);
            out.capacity_ = static_cast<std::uint32_t>(count);
        }
        return out;
    }

    // A string of `text`: inside the string when short, else in the current block when it
    // fits, else in storage of its own.
    String string_of(std::string_view text) {
        if (text.size() <= String::kShortMax) return String(text);
        const StringRoom room = string_room(text.size());
        std::memcpy(room.chars, text.data(), text.size());
        return finish_string(room, text.size());
    }

    // Room for a string of at most `capacity` bytes being decoded; it becomes a string with
    // finish_string, or is given back with drop_string_room.
    struct StringRoom {
        char* chars;
        std::size_t capacity;
        SharedBlock* block;  // null: storage of its own
    };
    StringRoom string_room(std::size_t capacity);
    String finish_string(StringRoom room, std::size_t size) noexcept;
    void drop_string_room(StringRoom room) noexcept;

    // Taking a value apart: lets go of a long string's text, or of a container's room
    // without touching its elements (the caller has taken them apart), counting what is
    // given back to shared blocks in `releases`.
    struct Releases;
    static void let_go(String& text, Releases& releases) noexcept;
    template <typename T>
    static void let_go(NodeVector<T>& container, Releases& releases) noexcept;

    // Bytes taken from the system so far: whole blocks, and the storage of containers and
    // texts too large for one. Nothing given back is subtracted.
    std::size_t taken() const noexcept { return taken_; }

private:
    void* take(std::size_t bytes) {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<std::size_t>(end_ - free_) < bytes) return take_from_new_block(bytes);
        void* at = free_;
        free_ += bytes;
        ++given_;
        return at;
    }
    void* take_from_new_block(std::size_t bytes);
    void close() noexcept;

    static constexpr std::size_t kAlign = alignof(std::uint64_t);

    std::size_t text_size_;
    std::size_t last_block_ = 0;  // bytes of the block last opened
    SharedBlock* block_ = nullptr;
    char* free_ = nullptr;
    char* end_ = nullptr;
    std::size_t given_ = 0;  // containers given room in the current block
    std::size_t taken_ = 0;
};

}  // namespace detail

// Structural equality: same kinds, numbers of the same kind and value (0.0 equals -0.0),
// strings by bytes, arrays element by element, objects key by key. Never recurses.
bool json_value_eq(const Value& a, const Value& b) noexcept;

// The copy below takes all of the value's bytes, whatever its kind. Where some were never
// written (the payload of a null, or of a std::expected that holds an error instead), g++ 12
// takes the copy for a read of uninitialized memory wherever it is inlined, and warns
// (maybe-uninitialized). Those bytes are only ever read as the kind the tag names, so the
// warning is silenced for this function alone. clang has no such warning and would report
// the name as an unknown warning group in every file that includes this one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline void Value::take_from(Value&& other) noexcept {
    // No payload points into the value that holds it (a string's inside text moves with
    // it), so a value moves as its bytes: the payload is held here from now on, and
    // `other` becomes null without releasing it.
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.tag_ = Tag::Null;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
std::optional<Value> json_map_insert(Object& object, std::string_view key, Value value);

}  // namespace vkr::json
