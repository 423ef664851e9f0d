#pragma once
// Reading one panic report, in any of the forms iPhones and the tools around them write,
// into the parsed panic record. Nothing here fails: a broken report only changes `format`
// and adds notes to `parse_warnings`.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorer_core/dorer_log.h"
#include "json/reader.h"
#include "json/value.h"

namespace vkr::dorer {

// Any bytes (invalid UTF-8 becomes U+FFFD) and the file name the caller was given, kept
// unchanged in the record.
ParsedDorerLog parse_dorer_log(std::string_view raw,
                               std::optional<std::string_view> source_filename = std::nullopt);

// The record, and the first JSON values of the report as the parser read them, so that a
// later reader of the same values (the device facts) need not parse the text again.
struct ParsedReport {
    ParsedDorerLog record;
    std::vector<json::Value> values;     // at most `keep`, in order
    std::optional<size_t> json_start;    // byte offset in `raw` where they were read from;
                                         // none when the bytes had to be repaired first
    // The object that ended the values by breaking off, when one did (with `json_start`).
    std::optional<json::BrokenObject> broken;
};
ParsedReport parse_dorer_log_keeping_values(std::string_view raw, std::optional<std::string_view> source_filename,
                                            size_t keep);

// Where the panic text of a report's values is looked for: its panic-text members (the
// aliases, or a forced reset's `string`), and then, for a whole report, any key that mentions
// the panic. A cut or damaged report's members are read from what stands before the damage,
// where a shop's own `panic_log` may stand around the report: its panic text is only ever a
// panic-text member's.
enum class DorerTextSearch { members_then_panic_keys, members_only };

// The record filled from a header and a body value (either may be null when missing).
ParsedDorerLog extract_ips_fields(const json::Value& header, const json::Value& body, DorerLogFormat format,
                                  DorerTextSearch search = DorerTextSearch::members_then_panic_keys);

// The first non-blank text (or number, as its JSON text) under one of `aliases`, compared
// with ASCII letters folded; an object's own members are tried before anything nested, in
// key order. Searches at most seven levels deep; call with depth 0.
std::optional<std::string> json_first_alias(const json::Value& value,
                                            std::span<const std::string_view> aliases,
                                            int depth = 0);

// Whether a key mentions the panic, and so may hold its text; one that names its flags never
// does ("panicFlags" : "0x882").
bool may_hold_dorer_text(std::string_view key);

// The longest text anywhere under a key that mentions the panic, or `best` when nothing
// longer is found; the earliest of equally long texts wins.
void dorer_text_from_json(const json::Value& value, std::optional<std::string>& best);

// The names of a kext list in order, the first kMaxLoadedKexts of them, and whether the list
// named more.
struct KextNames {
    std::vector<std::string> names;
    bool limit_reached = false;
};

// The loaded-kext names under the first kext-list key (any capitalisation) that yields at
// least one name. Searches at most seven levels deep; call with depth 0.
std::optional<KextNames> find_json_key_recursive(const json::Value& value, int depth = 0);

// The name of one kext-list item: a text itself, or an object's "id", else "name", else
// "bundleID"; the first of those keys that is present decides, and must hold a text.
std::optional<std::string> kext_name_from_json(const json::Value& item);

// The names of a kext list in order; items without a name are skipped.
KextNames collect_kext_names(std::span<const json::Value> items);

// The sieve under which the parser reads a report's JSON values: it keeps what the field
// searches, the kext lists (up to one name past the cap) and the device facts read, and drops
// the rest (the numbers and names of every process, thread and frame of a report body), so
// that a report's values cost a fraction of the report. The kept values read exactly as the
// whole ones for every one of those readers.
const json::ValueSieve& report_value_sieve();

// The value after the first colon of the first line that, trimmed, starts with `label`
// (ASCII letters folded) and holds a colon; trimmed, possibly empty.
std::optional<std::string> legacy_header_value(std::string_view text, std::string_view label);

}  // namespace vkr::dorer
