#pragma once
// The strict JSON text reader. Stored payloads, compiled-in data and command bodies all
// come through here, so it is exact about what it accepts and about the failure texts
// (callers show some of them verbatim): strict JSON only, valid UTF-8 inside strings,
// nesting at most 127 levels, positions as " at line L column C".
//
// Columns count bytes within the line, and a position names the last byte the reader
// looked at: "1 2" fails with "trailing characters at line 1 column 3", an empty text with
// "EOF while parsing a value at line 1 column 0".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace vkr::json {

// Arrays and objects may nest this deep; one level more fails the read.
inline constexpr std::size_t kMaxNesting = 127;

struct ReadError {
    std::string description;
    std::optional<std::size_t> line;    // present for failures met while reading text
    std::size_t column = 0;
    bool over_allowance = false;        // the values read would take more than allowed

    // The one-line text callers pass on: the description, then the position if any.
    std::string display() const;
};

// A reader that searches a large text for a few keys need not hold a node for every number
// and string it passes. A sieve decides, while the text is read, which members and elements
// of each value are kept. Everything is still read and checked (the syntax, the nesting
// limit and every failure are those of a whole read); only what is stored differs. A sieve
// may drop only what its reader never looks at, so that the kept value reads as the whole.
class ValueSieve {
public:
    enum class Sift { Drop, Keep, KeepCounted };

    virtual ~ValueSieve() = default;
    // The sieve under which the value of the member `key` is read.
    virtual const ValueSieve& member_sieve(std::string_view key) const;
    // The sieve under which the elements of an array are read.
    virtual const ValueSieve& element_sieve() const;
    // Whether a member stays, its value already sieved. The members of an object are made
    // unique first (the last of a key wins, as in a whole read), so dropping a member never
    // lets an earlier one of the same key take its place.
    virtual bool keep_member(std::string_view key, const Value& value) const = 0;
    // Whether an element stays, itself already sieved. `counted`: how many elements of the
    // same array were kept as KeepCounted before it, so that a sieve can keep the first few
    // of a kind.
    virtual Sift sift_element(const Value& element, std::size_t counted) const = 0;
};

// Where a reader under a memory limit asks for more room when its values would pass what it
// has (TextReader::limit_memory): whoever grants it counts it, and decides how much to give
// at a time, so that a growing read asks now and then, not for every value.
class MemorySource {
public:
    virtual ~MemorySource() = default;
    // At least `at_least` bytes more; answers how many are granted (0: none can be had).
    virtual std::size_t more(std::size_t at_least) = 0;
};

// A number token as it stood in the text, already converted to its kind.
struct NumberToken {
    NumberKind kind = NumberKind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0.0;

    Value to_value() const;
};

// A top-level object that broke off before it closed, as a report cut short by a chat app
// does: the members that closed before the break (sieved and made unique as in a whole read)
// and the member that was being read, when its key was read whole.
struct BrokenObject {
    Object members;
    std::optional<std::string> open_key;
    std::size_t open_value_offset = 0;  // where the open member's value starts in the text
};

// One pass over a text. Every reading member returns false on failure and keeps the first
// failure; nothing after that point is meaningful, so no such result may go unread. The record readers build on the
// primitives below so that they share every syntax rule and failure text with the value
// reader.
class TextReader {
public:
    explicit TextReader(std::string_view text) noexcept;

    // Values read from here on are read under `sieve` (none: whole). It must outlive the
    // reading.
    void set_sieve(const ValueSieve* sieve) noexcept { sieve_ = sieve; }
    // A top-level object whose read fails from here on leaves what it had read in `*into`
    // (none: nothing is kept). The failure itself is the same either way.
    void keep_broken_object(BrokenObject* into) noexcept { broken_ = into; }
    // The values read from here on may take at most `bytes` of memory, or the read fails
    // with `over_allowance` (as soon as it would take more, not once the value is whole). A
    // text may read into some twenty-four times its size (an array of zeros: two bytes
    // each, a value of 24), so whoever reads outside text within a budget sets this.
    // Counted: the storage taken for the values (whole shared blocks, and what is too large
    // for one), and twice each value or member waiting for its container to close (its
    // entry, and the room it is copied into as the entries grow or the container closes).
    // With a `source`, a read that would pass the allowance asks it for more first, and
    // fails only when it grants too little. It must outlive the reading.
    void limit_memory(std::size_t bytes, MemorySource* source = nullptr) noexcept {
        allowance_ = bytes;
        more_memory_ = source;
    }

    // One value at the current position (blanks first). Its nesting counts on top of the
    // levels the caller has already entered.
    [[nodiscard]] bool read_value(Value& out);
    // Reads one value through and drops it, with no nesting limit and without building
    // anything (the values of unknown keys that a record skips).
    [[nodiscard]] bool skip_value();
    // Reads one value through and drops it under the rules and limits of read_value (its
    // nesting counted on top of the levels already entered, numbers within the double
    // range), without building anything: it fails where read_value would.
    [[nodiscard]] bool check_value();
    // Blanks, then the end of the text; anything else is "trailing characters".
    [[nodiscard]] bool finish();

    // Reading several values in a row from one text. A number or literal must be followed
    // by a blank, a structural character, a quote or the end.
    enum class StreamStep { Value, End, Failed };
    // `out` null: the value is checked (same rules and limits) but not kept.
    StreamStep read_stream_value(Value* out);
    // Reads through the scalars (strings, numbers, literals) that stand before the next
    // container, counting them in `passed`: Value when a container stands next, End at the
    // end of the text, Failed when a scalar does not read. A scalar that does not read right
    // after one that did is taken as the words that go on from it (a quoted remark, and more
    // of the remark after its closing quote) and ends the stream as its end does.
    StreamStep pass_over_scalars(std::size_t& passed);

    // ---- primitives for record readers -------------------------------------------------
    // The next byte after blanks, or -1 at the end of the text. Consumes only blanks.
    int peek();
    void advance() noexcept { ++pos_; }
    std::size_t offset() const noexcept { return pos_; }

    // At a quote: the decoded string.
    [[nodiscard]] bool read_string(String& out);
    [[nodiscard]] bool read_string(std::string& out);
    // At a quote: the decoded string as a view, valid until the next key is read.
    [[nodiscard]] bool read_key(std::string_view& key);
    // At '-' or a digit.
    [[nodiscard]] bool read_number(NumberToken& out);
    // At 'n', 't' or 'f': the literal (null leaves `out` null).
    [[nodiscard]] bool read_literal(Value& out);

    // Lists and maps. begin_* expects the opening bracket under the cursor, consumes it and
    // enters one nesting level; next_* report whether another element or member follows
    // (true) or the closing bracket was consumed and the level left (false, with ok()).
    [[nodiscard]] bool begin_list();
    [[nodiscard]] bool next_element(bool first);
    [[nodiscard]] bool begin_map();
    [[nodiscard]] bool next_key(bool first, std::string_view& key);  // then read_colon()
    [[nodiscard]] bool read_colon();

    // Nesting that a record reader enters itself (it counts like any array or object).
    [[nodiscard]] bool enter_nesting();
    void leave_nesting() noexcept { --depth_; }

    // Failures. `fail` places the failure at the cursor; `fail_here` counts the byte under
    // the cursor as looked at. `fail_invalid_type` reads the value under the cursor to name
    // it ("invalid type: integer `5`, expected a string").
    [[nodiscard]] bool fail(std::string description);
    [[nodiscard]] bool fail_here(std::string description);
    [[nodiscard]] bool fail_invalid_type(std::string_view expected);
    [[nodiscard]] bool fail_invalid_value(std::string_view found, std::string_view expected);

    [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
    const ReadError& error() const noexcept { return *error_; }
    Error to_error() const { return Error(error_->display()); }

private:
    [[nodiscard]] bool parse_value(Value& out);
    [[nodiscard]] bool parse_array(Value& out);
    [[nodiscard]] bool parse_object(Value& out);
    [[nodiscard]] bool parse_object_keeping(Value& out, BrokenObject* broken);
    template <bool Keep>
    [[nodiscard]] bool scan_string(String* out);
    // Writes the decoded character at *out and moves *out past it.
    [[nodiscard]] bool scan_escape(char** out);
    [[nodiscard]] bool scan_number(NumberToken* out);
    [[nodiscard]] bool skip_value_within(std::size_t levels, bool check_ranges);
    [[nodiscard]] bool fail_at(std::size_t end, std::string description);
    [[nodiscard]] bool fail_eof(std::string description);
    // Counts `more_waiting` bytes more for values waiting for their container; false, with
    // the read failed, once what the values take passes the allowance and no more is granted.
    [[nodiscard]] bool within_allowance(std::size_t more_waiting);
    [[gnu::cold, gnu::noinline]] bool grow_allowance();
    [[gnu::cold, gnu::noinline]] bool fail_over_allowance();

    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    String key_scratch_;
    // Not beside pos_: entering a container moves both, and the compiler would then read
    // and write them as one pair, which waits for the cursor's last store to land.
    std::size_t depth_ = 0;
    const ValueSieve* sieve_ = nullptr;  // the sieve of the value being read, if any
    BrokenObject* broken_ = nullptr;
    std::size_t allowance_ = static_cast<std::size_t>(-1);
    MemorySource* more_memory_ = nullptr;
    std::size_t waiting_bytes_ = 0;  // counted for values waiting for their container
    std::optional<ReadError> error_;
    // Room for the containers read: shared blocks instead of an allocation each.
    detail::BlockArena arena_;
};

// The whole text holds exactly one JSON value.
Result<Value> json_value_from_str(std::string_view text);

// Several top-level values in a row. Values read before a failure are kept; `count` says
// how many values were read in all, of which only the first `keep` are stored, read under
// `sieve` when one is given. With StreamScalars::passed_over only containers are values: the
// scalars between them are read through as TextReader::pass_over_scalars does, counted in
// `passed_over` alone.
enum class StreamScalars { values, passed_over };
struct ValueStream {
    std::vector<Value> values;
    std::size_t count = 0;
    std::size_t passed_over = 0;
    std::optional<ReadError> error;  // the failure that ended the stream, if any
};
ValueStream read_json_value_stream(std::string_view text, std::size_t keep, const ValueSieve* sieve = nullptr,
                                   StreamScalars scalars = StreamScalars::values);
// The same; when the value that ended the stream was an object, `broken` (if given) holds
// what it had read (see BrokenObject), else is left empty.
ValueStream read_json_value_stream(std::string_view text, std::size_t keep, const ValueSieve* sieve,
                                   std::optional<BrokenObject>& broken,
                                   StreamScalars scalars = StreamScalars::values);

// What a value is called in "invalid type" and "invalid value" failures: "null",
// "boolean `true`", "integer `-5`", "floating point `1.5`", "string \"text\"", "sequence",
// "map".
std::string describe_found(const Value& value);

// `A`; `A` or `B`; one of `A`, `B`, `C` - the lists in unknown-field and unknown-variant
// failures.
std::string backquoted_list(std::span<const std::string_view> names);

}  // namespace vkr::json
