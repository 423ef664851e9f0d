/*
 * Scans a text with an ordered table of patterns and turns the captured group of each match into
 * an observation with its kind, raw text, byte span and status. The status depends on the kind:
 * three kinds have a look-alike check of their own, the others are reported as unverified. One cap
 * covers the whole result, so rows early in the table have first claim on the places. The two
 * collectors work on observations already in JSON form and keep only bus controllers whose status
 * is not uncertain.
 */
#include "literal_details/literal_details.h"

#include <array>
#include <iterator>
#include <string>

#include "dorer_core/dorer_log.h"
#include "text/regex.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

using text::FixedRegex;
using text::RegexOptions;

// Patterns are written in our own wording; "DORER" also reads a report's "PANIC".
constexpr RegexOptions kLiteralOptions{.report_wording = true};

struct LiteralPattern {
    std::string_view kind;
    FixedRegex regex;  // exactly one capture group: the literal
};

// Tried in this order; every match of a row is taken before the next row starts.
const std::array<LiteralPattern, 18>& literal_patterns() {
    // Built on the first call and shared by later ones. A kind may have two rows that read
    // different forms: in "i2c3_checkInterrupts" the underscore is a word character, so the first
    // bus controller row finds no word boundary after the 3, and the second row reads "i2c3".
    // Moving a row changes the order of the observations and which of them fit under the cap.
    static const std::array<LiteralPattern, 18> patterns{{
        {"WATCHDOG_SERVICE", FixedRegex(R"((?i)userspace\s+watchdog\s+timeout\s*:\s*no\s+successful\s+checkins\s+from\s+((?:com\.apple\.)?[a-zA-Z0-9_]+)\b)", kLiteralOptions)},
        {"RTKIT_TASK", FixedRegex(R"(-\s*([A-Za-z_][A-Za-z0-9_]*\([0-9]+\))\s*(?:OUTBOX[0-9]+\s+not\s+ready\s*)?-)", kLiteralOptions)},
        {"I2C_DEVICE", FixedRegex(R"((?i)\bi2c[0-9]+\s*::\s*_(?:checkInterrupts|checkBusStatus|runInterruptMode)[^\r\n]{0,500}?\bfor\s+device\s+([A-Za-z0-9_-]+)\b)", kLiteralOptions)},
        {kKindBusController, FixedRegex(R"((?i)\b(i2c(?:scm)?[0-9OIl|]+)\b)", kLiteralOptions)},
        {kKindBusController, FixedRegex(R"((?i)\b(i2c[0-9]+)_check(?:Interrupts|BusStatus|runInterruptMode)\b)", kLiteralOptions)},
        {"SMC_TARGET", FixedRegex(R"((?i)\btarget[\\/V\s]+(d[0-9]+V?)\b)", kLiteralOptions)},
        {"ASSERTION_CONTEXT", FixedRegex(R"((?i)\b(?:ASSERT(?:ION\s+FAILED)?\s*:)\s*([^\r\n]{1,180}))", kLiteralOptions)},
        {"RTKIT_CLIENT", FixedRegex(R"((?i)\bClient:\s*([A-Za-z][A-Za-z0-9_:.~/\-]{1,160}))", kLiteralOptions)},
        {"RTKIT_VERSION", FixedRegex(R"(\b(RTKit[-_][A-Za-z0-9_.-]{1,100}))", kLiteralOptions)},
        {"EXCEPTION_CLASS", FixedRegex(R"((?i)\bException\s+class\s*[:=]\s*((?:0[xX]|[Oo]x)[0-9A-Fa-fOIl|]+)\b)", kLiteralOptions)},
        {"TECHNICAL_TOKEN", FixedRegex(R"(\b(TA[0-9A-Z]{2})\b)", kLiteralOptions)},
        {"MAILBOX_CONTEXT", FixedRegex(R"((?i)\b(OUTBOX[0-9]+\s+not\s+ready)\b)", kLiteralOptions)},
        {"AOP_TASK_CONTEXT", FixedRegex(R"((?i)\bAOP\s+DORER[^\r\n]{0,200}?\b(pulse\s+pearl\s*-\s*power\([0-9]+\)))", kLiteralOptions)},
        {"SEP_TASK_CONTEXT", FixedRegex(R"((?i)\bSEP\s+Dorer\s*:\s*:?(sks\s*/sks(?:\s+exception)?)\b)", kLiteralOptions)},
        {"STORAGE_LINK_CONTEXT", FixedRegex(R"((?i)\b(ANS2\s+Recoverable\s+Dorer\s*-\s*Unexpected\s+link\s+down)\b)", kLiteralOptions)},
        {"I2C_FUNCTION", FixedRegex(R"((?i)\bi2c[0-9]+\s*:{1,2}\s*(_?(?:checkInterrupts|checkBusStatus|runInterruptMode))\b)", kLiteralOptions)},
        {"SMC_TARGET", FixedRegex(R"((?i)\btarget[\\/V\s]+(d[0-9]+)Vtarget\.cpp\b)", kLiteralOptions)},
        {"DCP_TIMEOUT_CONTEXT", FixedRegex(R"((?i)\bDCP\s+DORER\s*-\s*(RTKit\s+endpoint\s+timeout)\b)", kLiteralOptions)},
    }};
    return patterns;
}

// True for an empty text, since no character is refused.
bool all_of(std::string_view text, bool (*accept)(char)) {
    for (char c : text) {
        if (!accept(c)) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bus controller numbers are digits; anything else after the prefix is a look-alike.
bool bus_controller_uncertain(std::string_view literal) {
    // The lowered copy only serves to find the prefix, because the rows match in either case; the
    // remainder is cut from the literal itself.
    const std::string lowered = text::ascii_lower(literal);
    std::string_view rest;
    // The longer prefix has to be tested first: "i2cscm0" also starts with "i2c", and cutting
    // three characters would leave "scm0", which would mark a good literal uncertain.
    if (lowered.starts_with("i2cscm")) {
        rest = literal.substr(6);
    } else if (lowered.starts_with("i2c")) {
        rest = literal.substr(3);
    } else {
        return false;
    }
    // "i2c4" leaves "4" and is not uncertain; "i2cO" leaves the letter "O" and is.
    return !all_of(rest, is_digit);
}

bool exception_class_uncertain(std::string_view literal) {
    // Keeps the later substr(2) within range whatever the caller passes.
    if (literal.size() < 2) return true;
    // A letter O in place of the zero fails here, so "Ox2f000000" is uncertain even though the
    // rest of it is hex.
    if (!literal.starts_with("0x") && !literal.starts_with("0X")) return true;
    return !all_of(literal.substr(2), is_hex_digit);
}

// Any of these three letters is enough: "TA1I" is uncertain, "TA12" is not.
bool technical_token_uncertain(std::string_view literal) {
    return literal.find_first_of("OIl") != std::string_view::npos;
}

// At most one of the tests applies, as a literal has one kind. A new kind that can hold look-alike
// glyphs needs its own line here, or it is reported as unverified.
std::string_view literal_status(std::string_view kind, std::string_view literal) {
    bool uncertain = false;
    if (kind == kKindBusController) uncertain = bus_controller_uncertain(literal);
    if (kind == "EXCEPTION_CLASS") uncertain = exception_class_uncertain(literal);
    if (kind == "TECHNICAL_TOKEN") uncertain = technical_token_uncertain(literal);
    return uncertain ? "UNCERTAIN_GLYPH_NO_CHARACTER_REPAIR" : kLiteralUnverified;
}

// The span is half-open and counts bytes. The meaning is written as an explicit null, so the key
// is present in each observation.
json::Value observation(std::string_view kind, std::string_view literal, size_t start, size_t end) {
    return json::Object{
        {"kind", json::Value(kind)},
        {"raw", json::Value(literal)},
        {"start_byte", json::Value(static_cast<std::uint64_t>(start))},
        {"end_byte", json::Value(static_cast<std::uint64_t>(end))},
        {"relative_to", json::Value(dorer::kRelativeToDorerString)},
        {"status", json::Value(literal_status(kind, literal))},
        {"component_meaning", json::Value()},
    };
}

// A missing member or one that is not a string counts as a mismatch, and the comparison is
// case-sensitive.
bool member_is(const json::Value& object, std::string_view key, std::string_view expected) {
    const json::Value* member = object.get(key);
    return member && member->is_string() && member->as_string() == expected;
}

}  // namespace

json::Value extract_literal_details(std::string_view text) {
    json::Array observations;
    // Text that yields no subject skips the scan, and the caller still gets the usual object with
    // an empty list.
    if (auto subject = text::Subject::from(text)) {
        for (const LiteralPattern& row : literal_patterns()) {
            auto regex = row.regex.get();
            // A row without a usable regex is passed over, so the other rows still report.
            if (!regex) continue;
            auto matches = (*regex)->matches(*subject);
            // The count runs across rows. Once 96 observations are held, the remaining rows add
            // nothing.
            while (observations.size() < kMaxLiteralObservations) {
                auto next = matches.next();
                // A match limit ends this row only: what was read stays, and later rows
                // still run over the whole text.
                if (!next || !*next) break;
                // Only the captured literal is reported, not the wording around it: "Exception
                // class=0x2f000000" gives the span 16 to 26, which starts after the equals sign.
                const auto span = (*next)->group_span(1);
                if (!span) continue;
                observations.push_back(observation(row.kind, (*next)->group(1), span->begin, span->end));
            }
        }
    }
    return json::Object{
        {"observations", json::Value(std::move(observations))},
        {"physical_cause_confirmed", json::Value(false)},
    };
}

std::vector<std::string> collect_bus_controller_literal_texts(std::span<const json::Value> items) {
    std::vector<std::string> texts;
    for (const json::Value& item : items) {
        // Both members must agree, so a controller marked uncertain, such as "i2cO", does not
        // reach the result.
        if (!member_is(item, "kind", kKindBusController) || !member_is(item, "status", kLiteralUnverified)) continue;
        const json::Value* raw = item.get("raw");
        // Lower-casing makes "I2C3" and "i2c3" the same text for callers that compare them.
        // Repeats are kept here.
        if (raw && raw->is_string()) texts.push_back(text::ascii_lower(raw->as_string()));
    }
    return texts;
}

std::set<std::string> collect_bus_controller_literal_set(const json::Value* items) {
    if (!items || !items->is_array()) return {};
    std::vector<std::string> texts = collect_bus_controller_literal_texts(items->as_array());
    // The strings are moved because the vector ends with this call. The set sorts them and drops
    // repeats.
    return {std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end())};
}

}  // namespace vkr::dorer
