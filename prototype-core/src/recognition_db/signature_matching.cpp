/*
 * Finds which signatures of a recognition pack match the text of one panic report and builds a
 * JSON result from them. The text is first cut down to its preamble, and a signature's pattern
 * then searches either that preamble or the separate reset text, depending on its context. A hit
 * goes through the review, scope and conflict gates, which send it to the matches or to the
 * blocked list, and in one conflict case to the family observations as well. Matches are sorted
 * before the primary family is taken from the first of them. The hardware fields written here are
 * constants that no text changes.
 */
#include "recognition_db/signature_matching.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/ordering.h"
#include "dorer_core/dorer_log.h"
#include "literal_details/literal_details.h"
#include "recognition_db/core_record_json.h"
#include "recognition_db/sensor_array_semantics.h"
#include "text/regex.h"
#include "text/utf8.h"

namespace vkr::recognition_db {
namespace {

using json::Array;
using json::Object;
using json::Value;

// A report whose first line is a watchdog-timeout header carries its whole message on that
// line; everything after it is diagnostics that would only add false matches.
constexpr std::string_view kWatchdogHeader = "debugger message: wdt timeout";

// Section markers that follow the panic message, in the order they are looked for. The
// earliest occurrence ends the preamble, whatever the order here.
constexpr std::array<std::string_view, 8> kPreambleMarkers{
    "debugger message:", "kernel extensions in backtrace:", "loaded kexts:", "last started kext",
    "backtrace",         "faulting task",                   "rtkit task list", "aslr slide:",
};

// Goes into the evidence as `relative_to`, so that a reader knows the byte offsets count from the
// start of the reset text and not of the panic text.
constexpr std::string_view kResetText = "RESET_TEXT";

// Only the start of the preamble is searched for AOP literals: the AOP panic line leads the
// message, and text further on belongs to other coprocessors.
constexpr std::size_t kAopWindowCharacters = 512;

// With `report_wording` set, DORER in the pattern also accepts PANIC in the text, so both "AOP
// DORER" and "aop   Panic" match.
const text::FixedRegex kAopPanic{R"((?i)\bAOP\s+DORER\b)", {.report_wording = true}};

struct AopLiteralKind {
    std::string_view kind;
    text::FixedRegex pattern;
};

// The order of the table is the order of the items in the observation. The patterns are built on
// the first call, and C++ makes that first initialisation of a local static thread-safe.
const std::array<AopLiteralKind, 4>& aop_literal_kinds() {
    static const std::array<AopLiteralKind, 4> kinds{{
        {kAopEigerAssert, text::FixedRegex(R"((?i)\[Eiger\.cpp:[0-9]{1,6}\]\s+assert\b)")},
        {kAopI2cscmController, text::FixedRegex(R"((?i)\bSCMController\s+i2cscm[0-9]{1,2}\b)")},
        {kAopPearlPulse, text::FixedRegex(R"((?i)!pulse\s+pearl@0x[0-9a-f]{1,16}\b)")},
        {kAopOutboxNotReady, text::FixedRegex(R"((?i)\bOUTBOX[0-9]{1,2}\s+not\s+ready\b)")},
    }};
    return kinds;
}

// The first match, or none. A pattern that reaches the regex match limits counts as no
// match: recognition reports only what it could establish, and has no error result.
template <class Pattern>  // text::Regex or text::FixedRegex
std::optional<text::Match> first_match(const Pattern& pattern, const text::Subject& subject) {
    // Two layers come back: the outer one fails when the search itself could not finish, the inner
    // one is empty when the search finished without a hit. Both end as nullopt here.
    Result<std::optional<text::Match>> found = pattern.find(subject);
    if (!found) return std::nullopt;
    return std::move(*found);
}

// The device facts the gates read; missing or mistyped fields are absent.
struct DeviceFacts {
    // These are views, not copies, so the JSON value they were read from must outlive this struct.
    std::optional<std::string_view> model_identifier;
    std::optional<std::string_view> ios_version;
    std::optional<std::string_view> ios_build;
    bool conflicting = false;
};

DeviceFacts read_device_facts(const Value& device_info) {
    DeviceFacts facts;
    const auto text_of = [&](std::string_view key) -> std::optional<std::string_view> {
        const Value* member = device_info.get(key);
        // A missing key and a value that is not a string give the same nullopt, which a signature
        // with a scope on that field then treats as out of scope.
        return member ? member->get_string() : std::nullopt;
    };
    facts.model_identifier = text_of("model_identifier");
    facts.ios_version = text_of("ios_version");
    facts.ios_build = text_of("ios_build");
    const Value* conflicts = device_info.get("conflicts");
    // The kind is checked before `as_array` is called. An empty list or a plain string such as
    // "yes" does not count as a conflict.
    facts.conflicting = conflicts && conflicts->is_array() && !conflicts->as_array().empty();
    return facts;
}

// An empty scope list admits everything; otherwise the value must equal an entry exactly.
bool in_scope(const std::vector<std::string>& scope, std::optional<std::string_view> value) {
    if (scope.empty()) return true;
    // An unknown fact cannot satisfy a restriction, so a signature limited to one model is held
    // back when the model is missing.
    if (!value) return false;
    for (const std::string& entry : scope) {
        if (entry == *value) return true;
    }
    return false;
}

// Must name the same scope fields that `blocked_reason` tests. If a new kind of scope were added
// only there, a restricted signature could be reported as device independent during a conflict.
bool has_device_scope(const Signature& signature) {
    return !signature.model_identifiers.empty() || !signature.ios_versions.empty() || !signature.builds.empty() ||
           signature.board_revision.has_value();
}

// Gates in order; the first that fails names the reason.
std::optional<std::string_view> blocked_reason(const Signature& signature, const DeviceFacts& device,
                                               std::optional<std::string_view> board_revision) {
    // Any status other than the reviewed one ends here, whatever its own name. As this gate comes
    // first, an unreviewed signature never reaches the conflict gate and so never becomes a family
    // observation.
    if (signature.verification_status != kReviewed) return "RESEARCH_ONLY";
    if (!in_scope(signature.model_identifiers, device.model_identifier)) return "MODEL_SCOPE_MISMATCH";
    if (!in_scope(signature.ios_versions, device.ios_version)) return "IOS_SCOPE_MISMATCH";
    if (!in_scope(signature.builds, device.ios_build)) return "BUILD_SCOPE_MISMATCH";
    // The revision comes from the caller and not from the device facts. A signature without one
    // accepts any board, while a signature with one also refuses a caller that passes none.
    if (signature.board_revision && (!board_revision || *board_revision != *signature.board_revision)) {
        return "REVISION_SCOPE_MISMATCH";
    }
    // Coming last, this reason implies that the signature is reviewed and that its scopes fit the
    // facts given. `recognize_dorer` relies on that when it turns a conflict into a family
    // observation.
    if (device.conflicting) return "DEVICE_CONFLICT";
    return std::nullopt;
}

// Offsets are bytes, with the end exclusive: "SMC PANIC" after 32 bytes of other text gives 32 and
// 41.
Value evidence_span(const text::Match& match, std::string_view relative_to) {
    Object span;
    span.insert("end_byte", match.end());
    span.insert("relative_to", std::string(relative_to));
    span.insert("start_byte", match.begin());
    span.insert("text", std::string(match.text()));
    return Value(std::move(span));
}


Value technical_meaning_value(const Signature& signature) {
    Object meaning;
    for (const auto& [language, text] : signature.technical_meaning) meaning.insert(language, text);
    return Value(std::move(meaning));
}

// Sources appear in the order the signature cites them. An id the pack does not hold is skipped,
// so the list can be shorter than `source_ids`.
Value cited_sources(const Signature& signature, const RecognitionPack& pack) {
    Array out;
    for (const std::string& id : signature.source_ids) {
        const auto source = pack.sources.find(id);
        if (source != pack.sources.end()) out.push_back(source_to_json_value(source->second));
    }
    return Value(std::move(out));
}

// Takes the evidence by value and moves it into the match, so a caller that passes a temporary
// pays for no copy of the matched text.
Value signature_match(const Signature& signature, Value evidence, const RecognitionPack& pack) {
    Object match;
    match.insert("context", signature.context);
    match.insert("evidence", std::move(evidence));
    match.insert("evidence_level", signature.evidence_level);
    match.insert("family", signature.family);
    match.insert("hardware_cause_confirmed", false);
    match.insert("hardware_hypotheses", Value::empty_array());
    match.insert("priority", signature.priority);
    match.insert("signature_id", signature.id);
    match.insert("sources", cited_sources(signature, pack));
    match.insert("technical_meaning", technical_meaning_value(signature));
    match.insert("verification_status", signature.verification_status);
    match.insert("version", signature.version);
    return Value(std::move(match));
}

// `device_independent` is written as a constant, so the caller must have checked with
// `has_device_scope` that the signature carries no device restriction.
Value family_observation(const Signature& signature, Value evidence) {
    Object observation;
    observation.insert("device_independent", true);
    observation.insert("evidence", std::move(evidence));
    observation.insert("family", signature.family);
    observation.insert("hardware_cause_confirmed", false);
    observation.insert("priority", signature.priority);
    observation.insert("signature_id", signature.id);
    observation.insert("status", "LITERAL_FAMILY_ONLY_DEVICE_UNRESOLVED");
    return Value(std::move(observation));
}

// Carries the id and the reason but no evidence span, although the pattern did match before the
// signature was held back.
Value blocked_signature(const Signature& signature, std::string_view reason) {
    Object blocked;
    blocked.insert("reason", std::string(reason));
    blocked.insert("signature_id", signature.id);
    return Value(std::move(blocked));
}

// Keeps the sort key and the family beside the finished JSON, so neither has to be read back out
// of it. `family` points into the pack's signature, so the pack must outlive the list.
struct Ranked {
    std::uint32_t priority = 0;
    const std::string* family = nullptr;
    Value value;
};

// Highest priority first; equal priorities keep pack order.
void sort_by_priority(std::vector<Ranked>& ranked) {
    // The comparison has to stay strict: with `>=`, two equal priorities would each come before
    // the other, which breaks the ordering a sort requires.
    stable_sort_by(ranked, [](const Ranked& a, const Ranked& b) { return a.priority > b.priority; });
}

// Moves the values out of the entries, so a list can be turned into an array just once, after it
// has been sorted.
Value ranked_array(std::vector<Ranked>& ranked) {
    Array out;
    out.reserve(ranked.size());
    for (Ranked& entry : ranked) out.push_back(std::move(entry.value));
    return Value(std::move(out));
}

Value aop_item(std::string_view kind, const text::Match& match) {
    Object item;
    item.insert("end_byte", match.end());
    item.insert("hardware_cause_confirmed", false);
    item.insert("kind", std::string(kind));
    item.insert("relative_to", std::string(dorer::kRelativeToDorerString));
    item.insert("start_byte", match.begin());
    item.insert("status", kRawLiteralOnly);
    item.insert("text", std::string(match.text()));
    return Value(std::move(item));
}

// Text that cannot be made into a subject gives nullopt, and callers then treat it as text in
// which nothing was found.
std::optional<text::Subject> subject_of(std::string_view text) {
    Result<text::Subject> subject = text::Subject::from(text);
    if (!subject) return std::nullopt;
    return *subject;
}

}  // namespace

std::size_t dorer_preamble_end(std::string_view dorer_text) {
    // Lowering ASCII letters swaps one byte for one byte, so an offset found in the lowered copy
    // is valid in `dorer_text` too.
    const std::string lowered = text::ascii_lower(dorer_text);
    // Has to be tested before the markers: the header begins with "debugger message:", itself a
    // marker, which would end the preamble at byte 0 and hide the message.
    if (lowered.starts_with(kWatchdogHeader)) {
        const std::size_t line_feed = dorer_text.find('\n');
        return line_feed == std::string_view::npos ? dorer_text.size() : line_feed;
    }
    std::size_t end = dorer_text.size();
    for (std::string_view marker : kPreambleMarkers) {
        // Only an occurrence that starts before the best end so far can move it.
        const std::string_view window = std::string_view(lowered).substr(0, end + marker.size() - 1);
        // The extra marker length minus one lets a marker that starts at the last allowed byte
        // still fit. With `end` at 400, the 13 bytes of "faulting task" are looked for in the
        // first 412 bytes, so one at 900 is not seen.
        const std::size_t at = window.find(marker);
        if (at != std::string_view::npos && at < end) end = at;
    }
    return end;
}

json::Value aop_literal_observation(std::string_view preamble) {
    // Counts characters and not bytes, so the cut does not fall inside a multi-byte one. A
    // preamble with fewer than 512 characters is taken whole.
    const std::size_t window_end = text::byte_offset_of_scalar(preamble, kAopWindowCharacters).value_or(preamble.size());
    const std::string_view window = preamble.substr(0, window_end);
    Object observation;
    observation.insert("hardware_cause_confirmed", false);
    Array items;
    // The window gets a subject of its own, so no match can run past its end. It starts where the
    // panic text starts, so the offsets hold for that text as well.
    const std::optional<text::Subject> subject = subject_of(window);
    // The AOP panic line is the condition for everything else: without it the four literals are
    // not even looked for.
    if (subject && first_match(kAopPanic, *subject)) {
        for (const AopLiteralKind& kind : aop_literal_kinds()) {
            // A kind adds at most one item, its first hit, so a second "OUTBOX4 not ready" after
            // "OUTBOX3 not ready" leaves no trace.
            if (std::optional<text::Match> match = first_match(kind.pattern, *subject)) {
                items.push_back(aop_item(kind.kind, *match));
            }
        }
        observation.insert("status", kAopLiteralObservationsOnly);
    } else {
        observation.insert("status", "NO_AOP_PREAMBLE");
    }
    // Inserted in either case, so `items` is present and empty when there is nothing to list.
    observation.insert("items", Value(std::move(items)));
    return Value(std::move(observation));
}

json::Value recognition_inventory(const RecognitionPack& pack) {
    std::size_t reviewed = 0;
    std::size_t research_only = 0;
    for (const CompiledSignature& entry : pack.signatures) {
        if (entry.signature.verification_status == kReviewed) ++reviewed;
        // A signature with some third status would count in neither group but still in the total,
        // so the two counts need not add up to `signatures`.
        if (entry.signature.verification_status == kResearchOnly) ++research_only;
    }
    std::size_t body_read = 0;
    for (const auto& [id, source] : pack.sources) {
        // A prefix test, so a longer status that begins with BODY_READ counts as well.
        if (source.access_status.starts_with("BODY_READ")) ++body_read;
    }
    Object inventory;
    inventory.insert("active_recognition_only", reviewed);
    inventory.insert("body_read_sources", body_read);
    inventory.insert("hardware_mappings", 0U);
    inventory.insert("research_only", research_only);
    inventory.insert("signatures", pack.signatures.size());
    inventory.insert("sources", pack.sources.size());
    return Value(std::move(inventory));
}

json::Value recognize_dorer(const RecognitionPack& pack, std::string_view dorer_text,
                            std::optional<std::string_view> reset_text, const json::Value& device_info,
                            std::optional<std::string_view> board_revision, const SideObservers& observers) {
    const std::size_t preamble_end = dorer_preamble_end(dorer_text);
    const std::string_view preamble = dorer_text.substr(0, preamble_end);
    // Both subjects are built once and shared by the whole loop over the signatures.
    const std::optional<text::Subject> preamble_subject = subject_of(preamble);
    const std::optional<text::Subject> reset_subject = subject_of(reset_text.value_or(std::string_view()));
    const DeviceFacts device = read_device_facts(device_info);

    std::vector<Ranked> matches;
    std::vector<Ranked> family_observations;
    Array blocked;
    for (const CompiledSignature& entry : pack.signatures) {
        const Signature& signature = entry.signature;
        const bool on_reset = signature.context == kResetContext;
        const std::optional<text::Subject>& subject = on_reset ? reset_subject : preamble_subject;
        if (!subject) continue;
        // Runs before the gates, so `blocked` lists signatures whose text was found but held back,
        // and not every signature that is out of scope.
        const std::optional<text::Match> match = first_match(entry.compiled_pattern, *subject);
        if (!match) continue;
        const std::string_view relative_to = on_reset ? kResetText : dorer::kRelativeToDorerString;

        const std::optional<std::string_view> reason = blocked_reason(signature, device, board_revision);
        if (!reason) {
            matches.push_back({signature.priority, &signature.family,
                               signature_match(signature, evidence_span(*match, relative_to), pack)});
            continue;
        }
        // Under conflicting device facts a signature that applies to every device still
        // says which family the text shows, as an observation and never as a match.
        if (*reason == "DEVICE_CONFLICT" && !has_device_scope(signature)) {
            family_observations.push_back(
                {signature.priority, &signature.family, family_observation(signature, evidence_span(*match, relative_to))});
        }
        // A conflict on an unscoped signature reaches this line too, so its id stands in both
        // lists. The blocked list is not sorted and stays in pack order.
        blocked.push_back(blocked_signature(signature, *reason));
    }

    sort_by_priority(matches);
    sort_by_priority(family_observations);
    // Needs the sorted list, as the front entry decides. Family observations have no say, and
    // INSUFFICIENT depends on the whole text being empty: a report that opens with a marker has an
    // empty preamble but still gets the other family.
    std::string primary_family = !matches.empty()     ? *matches.front().family
                                 : dorer_text.empty() ? std::string(kFamilyInsufficient)
                                                      : std::string(kFamilyOther);

    Object result;
    result.insert("aop_observation", aop_literal_observation(preamble));
    result.insert("blocked", Value(std::move(blocked)));
    result.insert("hardware_hypotheses", Value::empty_array());
    result.insert("hardware_mappings", 0U);
    result.insert("inventory", recognition_inventory(pack));
    result.insert("l3_authorized", false);
    result.insert("l4_authorized", false);
    result.insert("literal_details", dorer::extract_literal_details(preamble));
    result.insert("literal_family_observations", ranked_array(family_observations));
    result.insert("manifest_sha256", pack.manifest_sha256);
    result.insert("matches", ranked_array(matches));
    // Adds the `numeric_observations` member to the result itself instead of returning a value.
    insert_numeric_observations(result, preamble);
    result.insert("pack_version", pack.manifest.pack_version);
    result.insert("physical_cause_confirmed", false);
    result.insert("preamble_end_byte", preamble_end);
    result.insert("primary_family", std::move(primary_family));
    // Called through a plain function pointer without a check, so a caller that supplies its own
    // observer must not pass null.
    result.insert("smc_observation", observers.smc_numeric_observe(preamble));
    return Value(std::move(result));
}

}  // namespace vkr::recognition_db
