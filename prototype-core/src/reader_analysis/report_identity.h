#pragma once
// What identifies a report, read where a report writes it and nowhere else: its header's and
// its body's members (a key in its quotes, or at its line's start where a phone's view curled
// or lost them), the labels of a text report at their line's start, and the panic text's own
// lines. A customer's words ("Repair date: ...", "Previous incident: ...", "build: 22B83" in a
// sentence), a number, a quoted phrase or "panic cpu" without its caller are no such place,
// and give nothing here.
//
// Each value is read as OCR and chat apps leave it: quotes curled, single or written as
// "&quot;", blanks and line breaks inside it (a phone's screen wraps every long line), and the
// letters O, I, L, S and B that OCR reads for 0, 1, 1, 5 and 8 folded into those digits in
// identifiers, hex numbers, times, counts and sensor names. A value that is cut or damaged
// (an identifier short of its 32 glyphs, an address with a glyph no hex number has, a time
// cut before its zone) is not read: it is unknown, and can never tell two reports apart. A
// time is a report's only in the one form every report writes, "2024-03-11 09:14:52.44
// +0700": a shop's ticket or a chat export writes its own times otherwise, under the same
// keys, and those give nothing here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::dorer {

// The fields that identify a report. Two readings of one field that cannot both be one
// report's are two reports.
enum class IdentityField : std::uint8_t {
    incident,  // the incident identifier, 32 hex glyphs
    // Times to the second, "YYYYMMDDHHMMSS", read from the report's own form only. The header's is when the phone wrote the report,
    // the body's when it panicked: real reports write them seconds apart (up to about 20), so
    // each is compared only with its own kind.
    header_time,
    body_time,
    label_time,  // a text report's "Date/Time:"
    product,   // the model identifier: "IPHONE12,1"
    build,     // the iOS build: "20B101"
    cpu,       // the panic line's cpu
    caller,    // the panic line's caller address, hex glyphs without "0x"
    message,   // what the panic line says after its address, up to where a poster's words start;
               // read also where its cpu or its address is damaged (unknown)
    service,   // the watchdog's service, without "com.apple."
    seconds,   // the watchdog's time-out
    crashes,   // the watchdog's count of induced crashes
    sensors,   // the missing-sensor list, its names in the order written, one blank apart
    boot,      // the boot session UUID, 32 hex glyphs
    slide,     // the kernel slide, hex glyphs without "0x"
};

// Where a value was read. One copy of a report writes each form once (its header's incident
// and its body's are two forms), so a form read again is the report seen again, or another.
enum class IdentityForm : std::uint8_t {
    header_incident,
    body_incident,
    label_incident,
    header_time,
    body_time,
    label_time,
    product_member,
    product_label,
    os_version_with_build,  // "os_version": "iPhone OS 16.1.1 (20B101)", "OS Version: iPhone OS ..."
    os_version_build,       // "OS version: 20B101", the panic text's line
    build_with_version,     // "build": "iPhone OS 16.1.1 (20B101)"
    build_alone,            // "build": "20B101", in the body's osVersion
    cpu,
    caller,
    message,
    checkin_service,  // "no successful checkins from thermalmonitord"
    seconds,
    service_line,  // "service: thermalmonitord (2 induced crashes)"
    crashes,
    sensors,
    boot,
    slide,
};
inline constexpr std::size_t kIdentityForms = static_cast<std::size_t>(IdentityForm::slide) + 1;

IdentityField field_of(IdentityForm form);

// Whether a form stands in a report's header or body (or a text report's labels) rather than in
// its panic text: a text that gives one holds a whole report, not a panic text alone.
bool is_header_or_body_form(IdentityForm form);

struct IdentityReading {
    IdentityForm form;
    std::size_t begin = 0;  // where it stands in the text: its key, or its line's opener
    std::string value;      // folded as the field's comment says
};

// Whether a reading of `text` stands as a member of a report's JSON stands: under a key only a
// report's JSON writes (its incident, its times, its product), or under one a person types too
// ("build", "os_version") in quotes, as JSON, OCR and web pages leave them. A line of such a
// member is a body, its brace cut off; "Build: 23A355" typed by a person is none.
bool stands_as_a_member(std::string_view text, const IdentityReading& reading);

// Every reading of `text` (valid UTF-8), in the order they stand. A panic line that follows
// a "Nested panic detected" mark after an earlier panic line is that report's own nested
// panic and gives nothing. Linear in the text. Fails only on a fault of our own fixed
// patterns or when one of them reaches the regex limits.
Result<std::vector<IdentityReading>> read_identity(std::string_view text);

// Whether `text` may hold a reading: false only where read_identity finds none in it, nor in
// what it stands for as a JSON string's contents (its escapes decoded). Every reading holds
// one of a few words as its pattern writes them, so a text without them (and without a letter
// written otherwise) holds none. Costs a pass over the text as far as the first such word.
bool may_hold_identity(std::string_view text);

}  // namespace vkr::dorer
