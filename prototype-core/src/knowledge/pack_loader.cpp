/*
 * Turns a parsed pack into a loaded one in two passes over its records. Checks of sources,
 * relations and record ids run first and return on the first failure, filling a LoadState with
 * source pointers, conflicting sources and digest groups. The second pass starts once the groups
 * cover the whole pack, since a later record can put an earlier one in conflict. It gathers
 * reasons from the test that fits the record's kind, then picks one status. The pack's lists move
 * into the result last, because both passes refer into them.
 */
#include "knowledge/pack_loader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "dorer_core/parser.h"
#include "json/writer.h"
#include "knowledge/pack_file.h"
#include "text/regex.h"
#include "text/report_wording.h"
#include "text/sha256.h"
#include "text/take_chars.h"
#include "text/unicode.h"

namespace vkr::knowledge {
namespace {

using knowledge_loader::Pack;
using knowledge_loader::Record;
using knowledge_loader::Relation;
using knowledge_loader::ResearchRecordKind;
using knowledge_loader::Source;

// Both anchored at the very end: "1.2.3" followed by a line feed is not a version.
const text::FixedRegex kPackVersionPattern{R"(^[0-9]+\.[0-9]+\.[0-9]+(-[a-zA-Z0-9.]+)?$)"};
const text::FixedRegex kModelIdentifierPattern{R"(^iPhone[1-9][0-9]*,[1-9][0-9]*$)"};

// These lists are compared byte for byte, so "local_snapshot" is not "LOCAL_SNAPSHOT" and refuses
// the pack.
constexpr std::array<std::string_view, 3> kAvailabilities = {"UNAVAILABLE", "METADATA_ONLY", "LOCAL_SNAPSHOT"};
constexpr std::array<std::string_view, 4> kRelationKinds = {"SAME_PUBLISHER", "SUPPORTS_CLAIM", "DERIVED_FROM",
                                                            "POTENTIAL_CONFLICT"};
constexpr std::array<std::string_view, 4> kEvidenceLevels = {"RAW_FACT", "SOURCE_CLAIM", "AI_INFERENCE", "UNKNOWN"};
constexpr std::array<std::string_view, 2> kRealLogClasses = {"PUBLIC_LOG", "OWNED_RAW_LOG"};
constexpr std::string_view kLocalSnapshot = "LOCAL_SNAPSHOT";
constexpr std::string_view kRawFact = "RAW_FACT";
constexpr std::string_view kHttps = "https://";

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), text) != values.end();
}

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// Text that cannot become a Subject and a match that ends in an error both count as no match. The
// anchors are in the patterns, so a pattern passed here must carry its own ^ and $.
bool whole_text_matches(const text::FixedRegex& pattern, std::string_view text) {
    auto subject = text::Subject::from(text);
    if (!subject) return false;
    auto matched = pattern.is_match(*subject);
    return matched && *matched;
}

// A member of `original_record` when that is an object; absent otherwise.
const json::Value* original_member(const Record& record, std::string_view key) {
    // The original record may be any JSON value, such as an array or null, so its type is tested
    // before a key is looked up.
    if (!record.original_record.is_object()) return nullptr;
    return record.original_record.get(key);
}

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// Covers the whole record with its id, so two records that share an id but differ in one member
// get two digests.
std::string content_digest(const Record& record) { return text::sha256_hex(json::to_json_text(record)); }

// What the record says, without its id: two records with the same identity key must agree
// on this, or they contradict each other.
std::string semantic_digest(const Record& record) {
    json::Object substance;
    substance.insert("kind", json::Value(json::enum_name(record.kind)));
    substance.insert("evidence_level", json::Value(record.evidence_level));
    substance.insert("model", optional_text(record.model));
    // For a raw report only the artifact digest and the origin class count. Another member of the
    // original record, such as a note, does not make two reports of the same bytes contradict each
    // other. The source id is left out too, so the same bytes from two sources agree.
    if (record.kind == ResearchRecordKind::DorerSignatureExtraction) {
        substance.insert("sha256", optional_text(record.artifact_sha256));
        const json::Value* origin = original_member(record, "source_class");
        substance.insert("origin_class", origin ? *origin : json::Value());
    } else {
        // A claim has no artifact to compare, so its whole original record counts: any changed
        // member there is a contradiction under the same identity key.
        substance.insert("original_record", record.original_record);
    }
    return text::sha256_hex(json::compact_json_text(json::Value(std::move(substance))));
}

Status check_source(const Source& source, std::set<std::string>& ids) {
    // The id is inserted last, so a repeated id fails like any other broken rule. The URL must be
    // longer than the bare scheme, and an "@" or a line break is refused anywhere in it, the path
    // included.
    const bool valid = !is_blank(source.id) && source.id.size() <= kMaxPackIdBytes &&
                       source.url.size() > kHttps.size() && source.url.starts_with(kHttps) &&
                       source.url.find_first_of("\r\n@") == std::string::npos && !is_blank(source.rights) &&
                       is_one_of(source.availability, kAvailabilities) && ids.insert(source.id).second;
    if (!valid) return fail("SOURCE_SCHEMA_INVALID", source.id);
    return ok();
}

Status check_relation(const Relation& relation, const std::map<std::string, const Source*>& sources,
                      std::set<std::string>& ids, std::set<std::string>& conflicting_sources) {
    // Both ends must already be in `sources`, so the sources have to be registered before the
    // first relation is checked. The id only has to be non-empty: a single blank passes, while a
    // blank `evidence_ref` does not.
    const bool valid = sources.contains(relation.left_id) && sources.contains(relation.right_id) &&
                       relation.left_id != relation.right_id && !is_blank(relation.evidence_ref) &&
                       !relation.id.empty() && ids.insert(relation.id).second &&
                       is_one_of(relation.kind, kRelationKinds);
    if (!valid) return fail("RELATION_SCHEMA_INVALID", relation.id);
    // This is the one kind that affects verdicts: records of either source are quarantined later.
    if (relation.kind == "POTENTIAL_CONFLICT") {
        conflicting_sources.insert(relation.left_id);
        conflicting_sources.insert(relation.right_id);
    }
    return ok();
}

// The first line of the panic text without one carriage return before its line feed, cut to
// its first 300 characters.
std::string preamble_of(std::string_view dorer_string) {
    std::string_view line = dorer_string;
    if (const size_t end = line.find('\n'); end != std::string_view::npos) {
        line = line.substr(0, end);
        // Done only when a line feed was found: "panic: short\r\nnext" gives "panic: short", but a
        // text without a line feed keeps a carriage return at its end.
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return text::take_chars(line, kPreambleChars);
}

// The tests of a preserved raw report (kind DORER_SIGNATURE_EXTRACTION) whose source exists.
// Appends its reasons; returns the extraction when the report names a valid device.
std::optional<RawFactExtraction> test_raw_report(const std::filesystem::path& root, const Record& record,
                                                 const Source& source, std::vector<std::string>& reasons) {
    // The first three tests add a reason and go on, so one report can collect several. The later
    // ones return as soon as the next step has nothing sound to work on.
    if (record.evidence_level != kRawFact) reasons.emplace_back("RAW_FACT_REQUIRED");
    const json::Value* origin = original_member(record, "source_class");
    const auto* origin_class = origin ? origin->if_string() : nullptr;
    if (!origin_class || !is_one_of(std::string_view(*origin_class), kRealLogClasses)) {
        reasons.emplace_back("SYNTHETIC_OR_UNVERIFIED_ORIGIN");
    }
    if (source.availability != kLocalSnapshot) reasons.emplace_back("SOURCE_UNAVAILABLE");

    // The record's path and digest are tested for presence first, so two absent values do not pass
    // as agreement. The steps below dereference both and rely on this.
    const bool provenance = record.artifact_path && record.artifact_sha256 &&
                            text::is_sha256_hex(*record.artifact_sha256) && source.snapshot_path == record.artifact_path &&
                            source.sha256 == record.artifact_sha256;
    if (!provenance) {
        reasons.emplace_back("PROVENANCE_ARTIFACT_MISMATCH");
        return std::nullopt;
    }
    // The reader's own code becomes the reason. "SOURCE_UNAVAILABLE" can therefore appear twice,
    // once for the availability above and once for a missing file.
    auto bytes = read_pack_file(root, *record.artifact_path);
    if (!bytes) {
        reasons.push_back(bytes.error().code);
        return std::nullopt;
    }
    // Compared before parsing, so facts are taken only from the bytes the record names. Plain
    // string comparison is enough because a digest in capitals was already refused above.
    if (text::sha256_hex(*bytes) != *record.artifact_sha256) {
        reasons.emplace_back("ARTIFACT_HASH_MISMATCH");
        return std::nullopt;
    }
    const dorer::ParsedDorerLog parsed = dorer::parse_dorer_log(*bytes, *record.artifact_path);
    // A report says "panic" where our texts say "dorer"; either, in any case, will do.
    if (text::find_report_literal(parsed.dorer_string, text::kOwnWord, 0, text::LetterCase::ascii_folded) ==
        std::string_view::npos) {
        reasons.emplace_back("RAW_DORER_REQUIRED");
    }
    // An extraction must name a model, so a report without a valid one ends here and is not
    // compared with the record's model.
    if (!parsed.device_identifier || !is_model_identifier(*parsed.device_identifier)) {
        reasons.emplace_back("MODEL_UNKNOWN");
        return std::nullopt;
    }
    if (record.model && *record.model != *parsed.device_identifier) reasons.emplace_back("MODEL_CONFLICT");
    // Returned even when reasons were added above; the caller keeps it only when the list of
    // reasons is empty.
    return RawFactExtraction{
        .record_id = record.id,
        .source_id = record.source_id,
        .artifact_sha256 = *record.artifact_sha256,
        .model = *parsed.device_identifier,
        .dorer_string_sha256 = text::sha256_hex(parsed.dorer_string),
        .dorer_preamble = preamble_of(parsed.dorer_string),
        .family = parsed.dorer_family,
    };
}

void test_research_claim(const Record& record, const Source& source, std::vector<std::string>& reasons) {
    // Added without a condition, so a claim always has at least one reason and cannot reach
    // "LOADED_RAW_FACT".
    reasons.emplace_back("RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH");
    if (!record.model || !is_model_identifier(*record.model)) reasons.emplace_back("MODEL_UNKNOWN");
    if (source.availability != kLocalSnapshot) reasons.emplace_back("ORIGINAL_SOURCE_NOT_PRESERVED_URL_NOT_RECHECKED");
    if (record.evidence_level == kRawFact) reasons.emplace_back("CLAIM_CANNOT_BE_RAW_FACT");
}

// Everything one load works with; discarded with it.
struct LoadState {
    // The pointers lead into `pack.sources`, so that list must not grow or be reordered while they
    // are in use.
    std::map<std::string, const Source*> sources;
    std::set<std::string> relation_ids;
    std::set<std::string> conflicting_sources;
    // "id:" + id -> content digests, identity key -> semantic digests
    std::map<std::string, std::set<std::string>> groups;
    // Identity keys already taken by an earlier record; a second taker is a duplicate.
    std::set<std::string> registered_keys;
};

// The digests are in a set, so exact repeats count once: two equal records give size 1 and are
// duplicates, two different ones give size 2 and are a conflict.
bool holds_several(const std::map<std::string, std::set<std::string>>& groups, const std::string& key) {
    const auto found = groups.find(key);
    return found != groups.end() && found->second.size() >= 2;
}

}  // namespace

bool is_model_identifier(std::string_view text) { return whole_text_matches(kModelIdentifierPattern, text); }

std::string research_identity_key(const Record& record) {
    if (record.kind == ResearchRecordKind::DorerSignatureExtraction) {
        // Without a digest the id stands in, so raw reports that lack one are not grouped together
        // unless they share an id.
        return "raw:" + (record.artifact_sha256 ? *record.artifact_sha256 : record.id);
    }
    const json::Value* identity = original_member(record, "identity_key");
    const auto* key = identity ? identity->if_string() : nullptr;
    // The source id is part of the key, so the same `identity_key` quoted by two sources does not
    // make their claims duplicates.
    return "research:" + record.source_id + ":" + (key ? key->str() : record.id);
}

Result<LoadedKnowledgePack> load_knowledge_pack(const std::filesystem::path& root, Pack pack,
                                                std::string manifest_sha256) {
    // Versions are judged before sizes, so a pack that breaks both rules gets the version code.
    if (pack.schema_version != 1) return fail("KNOWLEDGE_VERSION_UNSUPPORTED", "schema_version");
    if (!whole_text_matches(kPackVersionPattern, pack.pack_version)) {
        return fail("KNOWLEDGE_VERSION_UNSUPPORTED", "pack_version");
    }
    if (pack.sources.size() > kMaxPackSources || pack.records.size() > kMaxPackRecords ||
        pack.relations.size() > kMaxPackRelations) {
        return fail("KNOWLEDGE_LIMIT");
    }

    LoadState state;
    std::set<std::string> source_ids;
    for (const Source& source : pack.sources) {
        VKR_TRY(check_source(source, source_ids));
        state.sources.emplace(source.id, &source);
    }
    for (const Relation& relation : pack.relations) {
        VKR_TRY(check_relation(relation, state.sources, state.relation_ids, state.conflicting_sources));
    }
    std::vector<std::string> content_digests;
    std::vector<std::string> identity_keys;
    content_digests.reserve(pack.records.size());
    identity_keys.reserve(pack.records.size());
    for (const Record& record : pack.records) {
        if (is_blank(record.id) || record.id.size() > kMaxPackIdBytes ||
            !is_one_of(record.evidence_level, kEvidenceLevels)) {
            return fail("RECORD_SCHEMA_INVALID", record.id);
        }
        content_digests.push_back(content_digest(record));
        identity_keys.push_back(research_identity_key(record));
        // Identity keys start with "raw:" or "research:", so the "id:" prefix lets both kinds of
        // key share one map without colliding.
        state.groups["id:" + record.id].insert(content_digests.back());
        state.groups[identity_keys.back()].insert(semantic_digest(record));
    }

    LoadedKnowledgePack loaded;
    loaded.record_outcomes.reserve(pack.records.size());
    for (std::size_t i = 0; i < pack.records.size(); ++i) {
        const Record& record = pack.records[i];
        const std::string& identity = identity_keys[i];
        const bool source_conflicts = state.conflicting_sources.contains(record.source_id);
        // A conflict of sources also counts as conflicting, so such a record gets both reasons
        // below, in this order.
        const bool conflicting =
            holds_several(state.groups, "id:" + record.id) || holds_several(state.groups, identity) || source_conflicts;
        std::vector<std::string> reasons;
        if (conflicting) reasons.emplace_back("CONFLICTING_RECORDS");
        if (source_conflicts) reasons.emplace_back("SOURCE_CONFLICT_MANUAL_REVIEW");

        std::optional<RawFactExtraction> extraction;
        const auto source = state.sources.find(record.source_id);
        // Unlike a relation to an unknown source, which refuses the whole pack, a record with one
        // only gets a reason, and its other tests are skipped.
        if (source == state.sources.end()) {
            reasons.emplace_back("SOURCE_NOT_FOUND");
        } else if (record.kind == ResearchRecordKind::DorerSignatureExtraction) {
            extraction = test_raw_report(root, record, *source->second, reasons);
        } else if (record.kind == ResearchRecordKind::VerifiedRepairOutcome) {
            reasons.emplace_back("INDEPENDENT_REPAIR_VERIFICATION_NOT_AVAILABLE_PHASE1");
        } else {
            test_research_claim(record, *source->second, reasons);
        }

        std::string status;
        // Tested first, so a record in conflict does not take its identity key, whatever its own
        // tests said.
        if (conflicting) {
            status = "QUARANTINED";
        } else if (record.kind == ResearchRecordKind::DorerSignatureExtraction && !reasons.empty()) {
            // A raw report that failed a test never claims its identity key.
            status = "RESEARCH_ONLY";
        } else if (!state.registered_keys.insert(identity).second) {
            // The insert in the condition above is what takes the key, so the first record in pack
            // order wins. Claims take their key although they have reasons, which lets a repeated
            // claim end as a duplicate.
            reasons.emplace_back("DUPLICATE_CONTENT");
            status = "DUPLICATE";
        } else if (!reasons.empty()) {
            status = "RESEARCH_ONLY";
        } else {
            // Only raw reports get here, as the other kinds and records without a source have a
            // reason by now. Each early return of `test_raw_report` adds a reason first, so the
            // extraction is present.
            status = "LOADED_RAW_FACT";
            if (extraction) loaded.raw_fact_extractions.push_back(std::move(*extraction));
        }
        loaded.record_outcomes.push_back(RecordOutcome{
            .record_id = record.id,
            .source_id = record.source_id,
            .status = std::move(status),
            .reasons = std::move(reasons),
            .content_sha256 = std::move(content_digests[i]),
            .kind = record.kind,
        });
    }

    // Moved only after the loop, which still reads the records and reaches the sources through
    // pointers.
    loaded.pack_version = std::move(pack.pack_version);
    loaded.manifest_sha256 = std::move(manifest_sha256);
    loaded.sources = std::move(pack.sources);
    loaded.records = std::move(pack.records);
    loaded.relations = std::move(pack.relations);
    return loaded;
}

}  // namespace vkr::knowledge
