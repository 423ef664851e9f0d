#include "dorer_core/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "dorer_core/family.h"
#include "dorer_core/legacy_text.h"
#include "dorer_core/parse_warnings.h"
#include "dorer_core/report_keys.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/report_wording.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

using text::LetterCase;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The nested searches stop at this depth; reports keep their fields near the top.
constexpr int kAliasSearchDepth = 7;

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// A text as it stands, or a number as its JSON text; anything else is no candidate.
std::optional<std::string> alias_candidate(const json::Value& value) {
    if (const auto* text = value.if_string()) return *text;
    if (value.is_number()) return json::compact_json_text(value);
    return std::nullopt;
}

std::optional<std::string> first_alias_in(const json::Value& header, const json::Value& body,
                                          std::span<const std::string_view> aliases) {
    if (auto found = json_first_alias(header, aliases)) return found;
    return json_first_alias(body, aliases);
}

// A forced-reset report names its panic text "string" at the top of a value, the header's
// first as for every field.
std::optional<std::string> reset_dorer_text(const std::optional<std::string>& bug_type, const json::Value& header,
                                            const json::Value& body) {
    if (!bug_type || text::trim_white_space(*bug_type) != kResetBugType) return std::nullopt;
    for (const json::Value* value : {&header, &body}) {
        const json::Value* text = value->get(kResetDorerStringKey);
        if (text != nullptr && text->is_string() && !is_blank(text->as_string())) return text->as_string();
    }
    return std::nullopt;
}

std::optional<std::string> crash_reporter_key_of(const json::Value& body) {
    const json::Value* key = body.get(kCrashReporterKey);
    if (key == nullptr || !key->is_string() || is_blank(key->as_string())) return std::nullopt;
    return key->as_string();
}

struct DecodedReport {
    std::string storage;  // only used when the bytes were not valid UTF-8
    std::string_view text;
};

DecodedReport decode_report(std::string_view raw) {
    DecodedReport decoded;
    if (text::is_valid_utf8(raw)) {
        decoded.text = raw;
    } else {
        decoded.storage = text::decode_utf8_lossy(raw);
        decoded.text = decoded.storage;
    }
    if (decoded.text.starts_with(kByteOrderMark)) decoded.text.remove_prefix(kByteOrderMark.size());
    return decoded;
}

// A report's values are containers: its header and body objects. A string, a number or a
// literal beside them (the customer's words in quotes, a tray number, on a line above or
// below the report) is a note that the technician kept with it, never the report's header:
// the report is read as its file alone is, and the note is not counted among its values. A
// text of notes alone, where no object or array even begins, has no report to set them apart
// from, and is read as the values it holds.
json::ValueStream read_report_values(std::string_view json_text, size_t keep, std::optional<json::BrokenObject>* broken) {
    const auto read = [&](json::StreamScalars scalars) {
        return broken != nullptr ? json::read_json_value_stream(json_text, keep, &report_value_sieve(), *broken, scalars)
                                 : json::read_json_value_stream(json_text, keep, &report_value_sieve(), scalars);
    };
    json::ValueStream stream = read(json::StreamScalars::passed_over);
    // With no value read, an error can only be a container's: a scalar that fails after a
    // note ends the notes, and the first scalar failing passes nothing over.
    if (stream.count == 0 && stream.passed_over > 0 && !stream.error) stream = read(json::StreamScalars::values);
    return stream;
}

ParsedDorerLog read_json_report(const json::ValueStream& stream) {
    static const json::Value kMissing;
    const size_t n = stream.count;
    if (n == 1 && !stream.error) return extract_ips_fields(kMissing, stream.values[0], DorerLogFormat::SingleJson);
    if (n == 1) {
        ParsedDorerLog record = extract_ips_fields(stream.values[0], kMissing, DorerLogFormat::Unsupported);
        record.parse_warnings.emplace_back(kWarnObjectTwoUnreadable);
        return record;
    }
    ParsedDorerLog record = extract_ips_fields(stream.values[0], stream.values[1], DorerLogFormat::IpsTwoObject);
    if (n > 2) record.parse_warnings.push_back(many_json_values_warning(n));
    return record;
}

}  // namespace

bool may_hold_dorer_text(std::string_view key) {
    return text::find_report_literal(key, kDorerKeyWord, 0, LetterCase::ascii_folded) != std::string_view::npos &&
           text::find_ascii_ci(key, kFlagsKeyWord) == std::string_view::npos;
}

std::string many_json_values_warning(size_t value_count) {
    return "File chứa " + std::to_string(value_count) + " JSON object, chỉ dùng 2 object đầu tiên.";
}

std::optional<std::string> json_first_alias(const json::Value& value, std::span<const std::string_view> aliases,
                                            int depth) {
    if (depth >= kAliasSearchDepth) return std::nullopt;
    if (const json::Array* array = value.if_array()) {
        for (const json::Value& element : *array) {
            if (auto found = json_first_alias(element, aliases, depth + 1)) return found;
        }
        return std::nullopt;
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) return std::nullopt;
    // Members come in key order, so the key order and not the alias order decides between
    // two matching keys of one object.
    for (const json::Member& member : *object) {
        if (!key_matches_any(member.key, aliases)) continue;
        auto candidate = alias_candidate(member.value);
        if (candidate && !is_blank(*candidate)) return candidate;
    }
    for (const json::Member& member : *object) {
        if (auto found = json_first_alias(member.value, aliases, depth + 1)) return found;
    }
    return std::nullopt;
}

void dorer_text_from_json(const json::Value& value, std::optional<std::string>& best) {
    // Iterative pre-order walk: a member's own text is weighed before anything nested in
    // it, and everything nested in it before the next member. Values built by code may nest
    // deeper than any parsed text, so the walk keeps its own stack.
    struct Step {
        const json::Member* member;  // a member to weigh, then descend into
        const json::Value* value;    // or a value to descend into
    };
    std::size_t longest = best ? best->size() : 0;
    bool have_longest = best.has_value();
    const json::String* found = nullptr;
    std::vector<Step> pending{{nullptr, &value}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const json::Value* current = step.value;
        if (step.member != nullptr) {
            const json::Member& member = *step.member;
            if (const auto* text = member.value.if_string(); text != nullptr && may_hold_dorer_text(member.key)) {
                if (!have_longest || text->size() > longest) {
                    longest = text->size();
                    have_longest = true;
                    found = text;
                }
            }
            current = &member.value;
        }
        if (const json::Array* array = current->if_array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) pending.push_back({nullptr, &*it});
        } else if (const json::Object* object = current->if_object()) {
            for (size_t i = object->size(); i-- > 0;) pending.push_back({&object->member_at(i), nullptr});
        }
    }
    if (found != nullptr) best = found->str();
}

std::optional<std::string> kext_name_from_json(const json::Value& item) {
    if (const auto* text = item.if_string()) return *text;
    const json::Object* object = item.if_object();
    if (object == nullptr) return std::nullopt;
    for (std::string_view key : kKextItemNameKeys) {
        const json::Value* name = object->find(key);
        if (name == nullptr) continue;
        if (const auto* text = name->if_string()) return *text;
        return std::nullopt;
    }
    return std::nullopt;
}

KextNames collect_kext_names(std::span<const json::Value> items) {
    KextNames kexts;
    for (const json::Value& item : items) {
        auto name = kext_name_from_json(item);
        if (!name) continue;
        if (kexts.names.size() == kMaxLoadedKexts) {
            kexts.limit_reached = true;
            break;
        }
        kexts.names.push_back(std::move(*name));
    }
    return kexts;
}

std::optional<KextNames> find_json_key_recursive(const json::Value& value, int depth) {
    if (depth >= kAliasSearchDepth) return std::nullopt;
    if (const json::Array* array = value.if_array()) {
        for (const json::Value& element : *array) {
            if (auto found = find_json_key_recursive(element, depth + 1)) return found;
        }
        return std::nullopt;
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) return std::nullopt;
    for (const json::Member& member : *object) {
        const json::Array* list = member.value.if_array();
        if (list == nullptr || !key_matches_any(member.key, kKextListKeys)) continue;
        KextNames kexts = collect_kext_names(*list);
        if (!kexts.names.empty()) return kexts;
    }
    for (const json::Member& member : *object) {
        if (auto found = find_json_key_recursive(member.value, depth + 1)) return found;
    }
    return std::nullopt;
}

ParsedDorerLog extract_ips_fields(const json::Value& header, const json::Value& body, DorerLogFormat format,
                                  DorerTextSearch search) {
    ParsedDorerLog record;
    record.format = format;
    record.incident_id = first_alias_in(header, body, kIncidentIdAliases);
    record.bug_type = first_alias_in(header, body, kBugTypeAliases);
    record.timestamp = first_alias_in(header, body, kTimestampAliases);
    record.device_identifier = first_alias_in(header, body, kDeviceIdentifierAliases);
    record.crash_reporter_key = crash_reporter_key_of(body);
    record.os_version = first_alias_in(header, body, kOsVersionAliases);

    if (auto panic_text = first_alias_in(header, body, kDorerStringAliases)) {
        record.dorer_string = std::move(*panic_text);
    } else if (auto reset_text = reset_dorer_text(record.bug_type, header, body)) {
        record.dorer_string = std::move(*reset_text);
    } else if (search == DorerTextSearch::members_then_panic_keys) {
        std::optional<std::string> best;
        dorer_text_from_json(header, best);
        dorer_text_from_json(body, best);
        if (best) record.dorer_string = std::move(*best);
    }

    std::optional<KextNames> kexts = find_json_key_recursive(header);
    if (!kexts) kexts = find_json_key_recursive(body);
    if (kexts) {
        record.loaded_kexts = std::move(kexts->names);
        record.loaded_kexts_limit_reached = kexts->limit_reached;
    }

    if (!record.device_identifier) record.parse_warnings.emplace_back(kWarnNoModel);
    if (!record.os_version) record.parse_warnings.emplace_back(kWarnNoIos);
    return record;
}

ParsedDorerLog parse_dorer_log(std::string_view raw, std::optional<std::string_view> source_filename) {
    return parse_dorer_log_keeping_values(raw, source_filename, 0).record;
}

ParsedReport parse_dorer_log_keeping_values(std::string_view raw, std::optional<std::string_view> source_filename,
                                            size_t keep) {
    const DecodedReport decoded = decode_report(raw);
    const std::string_view json_text = text::trim_start_white_space(decoded.text);

    // Only the header and the body are needed; later values are read to be counted.
    ParsedReport report;
    json::ValueStream stream = read_report_values(json_text, std::max<size_t>(keep, 2), keep > 0 ? &report.broken : nullptr);
    report.record = stream.count == 0 ? read_legacy_text(decoded.text) : read_json_report(stream);

    ParsedDorerLog& record = report.record;
    if (source_filename) record.source_filename = std::string(*source_filename);
    record.dorer_family = classify_dorer_family(record.dorer_string);
    if (is_blank(record.dorer_string) && record.format != DorerLogFormat::Unsupported) {
        record.parse_warnings.emplace_back(kWarnNoDorerString);
    }
    // Offsets of the decoded text are offsets of `raw` only when nothing was replaced.
    if (keep > 0 && decoded.storage.empty()) {
        if (stream.values.size() > keep) stream.values.resize(keep);
        report.values = std::move(stream.values);
        report.json_start = static_cast<size_t>(json_text.data() - raw.data());
    } else {
        report.broken.reset();
    }
    return report;
}

}  // namespace vkr::dorer
