/*
 * Turns a loaded knowledge pack into registry rows: sources, then records, then relations, within
 * one transaction. Each item is first built as a JSON object, and insert_once then compares its
 * compact text with the row stored under the same id. The builders use only the pack's content,
 * with no clock or row number, and that is what lets a repeated import recognise its own rows. A
 * mismatch or a database error leaves the import before the commit.
 */
#include "research_registry/registry_import.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "json/writer.h"
#include "research_registry/registry_store.h"
#include "store/transaction.h"

namespace vkr::research {
namespace {

using knowledge_loader::ResearchRecordKind;

// A pack source as the registry tells its access: a preserved body was read, metadata is
// an excerpt at best, anything else is unavailable.
std::string_view access_status_of(std::string_view availability) {
    // The match is exact and case-sensitive: "LOCAL_SNAPSHOT" gives "BODY_READ", while
    // "local_snapshot" falls through to "UNAVAILABLE".
    if (availability == "LOCAL_SNAPSHOT") return "BODY_READ";
    if (availability == "METADATA_ONLY") return "SNIPPET_ONLY";
    return "UNAVAILABLE";
}

constexpr std::array<std::string_view, 3> kRecordKinds = {"CASE", "TECHNICAL_CLAIM", "METHOD_REFERENCE"};

// A missing member and one of another type both come back as null, so a number under "part" is not
// turned into text. It stays visible in `original_record`, which is stored whole.
json::Value text_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member && member->is_string() ? *member : json::Value();
}

// The returned view points at a constant, not into the record, so it stays valid after the record
// is gone.
std::string_view record_kind_of(const knowledge_loader::Record& record) {
    switch (record.kind) {
        case ResearchRecordKind::CommunityRepairClaim:
        case ResearchRecordKind::VerifiedRepairOutcome: {
            const json::Value* kind = record.original_record.get("record_kind");
            if (kind && kind->is_string()) {
                // Only a known kind is taken from the record itself: "TECHNICAL_CLAIM" is kept,
                // while an unknown or missing one becomes "CASE".
                for (std::string_view known : kRecordKinds) {
                    if (kind->as_string() == known) return known;
                }
            }
            return "CASE";
        }
        case ResearchRecordKind::ResearchHypothesis:
            return "TECHNICAL_CLAIM";
        case ResearchRecordKind::DorerSignatureExtraction:
            // Leaves the switch for the return below, where a kind without a case of its own would
            // end as well.
            break;
    }
    return "METHOD_REFERENCE";
}

// Reports from the field (a repair someone described) are grade C; everything else the
// pack holds is a hypothesis or a reference, grade D. Neither is ever a verified repair.
std::string_view grade_of(const knowledge_loader::Record& record) {
    return record.kind == ResearchRecordKind::CommunityRepairClaim ||
                   record.kind == ResearchRecordKind::VerifiedRepairOutcome
               ? "C_FIELD_REPORT"
               : "D_HYPOTHESIS";
}

// Scans from the front, so the first extraction with this id wins. The pointer leads into the pack
// and holds only while the pack lives unchanged; null means that the record has no extraction.
const knowledge::RawFactExtraction* raw_fact_of(const knowledge::LoadedKnowledgePack& pack, std::string_view id) {
    for (const knowledge::RawFactExtraction& fact : pack.raw_fact_extractions) {
        if (fact.record_id == id) return &fact;
    }
    return nullptr;
}

// Earlier values take precedence. An empty string is still text and ends the search: {null, "",
// "A"} gives "", not "A".
json::Value first_text(std::initializer_list<json::Value> values) {
    for (const json::Value& value : values) {
        if (value.is_string()) return value;
    }
    return json::Value();
}

enum class Inserted { Added, AlreadyPresent };

// One row under its id: added, or already there with exactly this content.
Result<Inserted> insert_once(store::Connection& registry, std::string_view table, std::string_view id,
                             const json::Value& data) {
    // The same compact text is both compared and stored, so equality means equal bytes. Source and
    // candidate rows include `pack_version`: a known id arriving from a pack with another version
    // therefore differs and is refused, even if the rest is unchanged.
    const std::string text = json::compact_json_text(data);
    // SQL cannot bind a table name as a parameter, so it is joined into the statement; the callers
    // here pass literals. The id is bound.
    store::Statement existing =
        VKR_TRY(registry.prepare("SELECT data FROM " + std::string(table) + " WHERE id=?1"));
    VKR_TRY(existing.bind_text(1, id));
    // A row here means that the id is taken. The tables are append-only, so the choice is between
    // accepting an equal row and refusing; there is no update path.
    if (VKR_TRY(existing.step())) {
        if (VKR_TRY(existing.column_text_view(0)) != text) return fail("RESEARCH_DUPLICATE_KEY");
        return Inserted::AlreadyPresent;
    }
    store::Statement insert = VKR_TRY(registry.prepare("INSERT INTO " + std::string(table) + "(id,data) VALUES(?1,?2)"));
    VKR_TRY(insert.bind_all(id, text));
    VKR_TRY(insert.run());
    return Inserted::Added;
}

}  // namespace

json::Value source_record(const knowledge_loader::Source& source, std::string_view pack_version) {
    return json::Object{
        {"access_status", access_status_of(source.availability)},
        // The pack records no date on which a source was read.
        {"accessed_on", ""},
        {"availability", source.availability},
        {"id", source.id},
        {"notes", source.snapshot_path ? "Preserved copy: " + *source.snapshot_path : std::string()},
        {"pack_version", pack_version},
        {"rights_note", source.rights},
        {"title", source.id},
        {"url", source.url},
    };
}

// The caller must keep `index` below the size of both lists, as nothing is checked here. Where a
// field has several origins, the record's own text comes first and the extracted fact or the typed
// model fills the gap. For example, a record without a `fault_domain` text takes the family of its
// extraction, or null when there is none.
json::Value candidate_record(const knowledge::LoadedKnowledgePack& pack, std::size_t index) {
    const knowledge_loader::Record& record = pack.records[index];
    const knowledge::RecordOutcome& outcome = pack.record_outcomes[index];
    const json::Value& original = record.original_record;
    const knowledge::RawFactExtraction* fact = raw_fact_of(pack, record.id);
    const json::Value model = record.model ? json::Value(*record.model) : json::Value();
    return json::Object{
        {"dorer_signature", first_text({text_member(original, "dorer_signature"),
                                        fact ? json::Value(fact->dorer_preamble) : json::Value()})},
        {"evidence_level", grade_of(record)},
        {"fault_domain", first_text({text_member(original, "fault_domain"),
                                     fact && fact->family ? json::Value(*fact->family) : json::Value()})},
        {"guided_eligible", false},
        {"id", record.id},
        {"measurement", text_member(original, "measurement")},
        {"model", model},
        {"model_reported", first_text({text_member(original, "model_reported"), model})},
        {"net", text_member(original, "net")},
        {"original_record", original},
        {"outcome", first_text({text_member(original, "reported_outcome"), text_member(original, "outcome")})},
        {"pack_kind", knowledge_loader::research_record_kind_to_json_value(record.kind)},
        {"pack_status", outcome.status},
        {"pack_version", pack.pack_version},
        {"part", text_member(original, "part")},
        {"record_kind", record_kind_of(record)},
        {"source_evidence_level", record.evidence_level},
        {"source_id", record.source_id},
        {"summary", first_text({text_member(original, "hypothesis"), text_member(original, "reported_outcome"),
                                text_member(original, "about")})},
        {"verification_status", "UNVERIFIED"},
    };
}

Result<json::Value> import_known_research(store::Connection& registry, const knowledge::LoadedKnowledgePack& pack) {
    std::size_t sources = 0, candidates = 0, relations = 0, present = 0;
    // All three tables share `present`, while additions are counted apart. For a pack of 2
    // sources, 3 records and 1 relation, all with distinct ids, the first import reports 2, 3 and
    // 1 with 0 present; the second reports no additions and 6 present.
    auto count = [&](Inserted inserted, std::size_t& added) { ++(inserted == Inserted::Added ? added : present); };
    // Immediate takes the write lock at the start, so no other writer can add a row between the
    // lookup and the insert of insert_once.
    store::Transaction transaction = VKR_TRY(store::Transaction::begin(registry, store::TransactionKind::Immediate));
    for (const knowledge_loader::Source& source : pack.sources) {
        count(VKR_TRY(insert_once(registry, "research_sources", source.id, source_record(source, pack.pack_version))),
              sources);
    }
    // Stops at the end of the shorter list, because a candidate needs both its record and its
    // outcome: 10 records with 8 outcomes import records 0 to 7.
    for (std::size_t i = 0; i < pack.records.size() && i < pack.record_outcomes.size(); ++i) {
        count(VKR_TRY(insert_once(registry, "research_candidates", pack.records[i].id, candidate_record(pack, i))),
              candidates);
    }
    for (const knowledge_loader::Relation& relation : pack.relations) {
        // Holds no pack version, unlike the other two kinds of row, so an unchanged relation from
        // a pack of another version counts as already present.
        json::Value data = json::Object{
            {"evidence_ref", relation.evidence_ref},
            {"id", relation.id},
            {"independence_verified", relation.independence_verified},
            {"kind", relation.kind},
            {"left_id", relation.left_id},
            {"right_id", relation.right_id},
        };
        count(VKR_TRY(insert_once(registry, "research_relations", relation.id, data)), relations);
    }
    // The counts are returned only once the commit has succeeded, so a reply never reports rows
    // that were not kept.
    VKR_TRY(transaction.commit());
    return json::Value(json::Object{
        {"already_present", present},
        {"imported_candidates", candidates},
        {"imported_relations", relations},
        {"imported_sources", sources},
        {"pack_version", pack.pack_version},
    });
}

}  // namespace vkr::research
