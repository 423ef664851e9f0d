#pragma once
// A research knowledge pack: its manifest as read from "manifest.json" (sources, records,
// relations between sources) and the loaded pack the program shares once every record has
// been judged. Research claims stay references; only a preserved raw report whose bytes and
// panic text hold up yields a raw fact extraction.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "knowledge/research_record_kind.h"

namespace vkr::knowledge_loader {

// Where research material came from.
struct Source {
    std::string id;
    std::string url;
    std::string availability;  // "UNAVAILABLE", "METADATA_ONLY" or "LOCAL_SNAPSHOT"
    std::optional<std::string> snapshot_path;
    std::optional<std::string> sha256;
    std::string rights;
    friend bool operator==(const Source&, const Source&) = default;
};
constexpr auto json_record(std::type_identity<Source>) {
    using json::field;
    using R = Source;
    return json::record<R>("Source", json::UnknownKeys::Refuse, field("id", &R::id), field("url", &R::url),
                           field("availability", &R::availability), field("snapshot_path", &R::snapshot_path),
                           field("sha256", &R::sha256), field("rights", &R::rights));
}

// One research item. `original_record` is carried unchanged; its keys `source_class` and
// `identity_key` are read by the loader.
struct Record {
    std::string id;
    ResearchRecordKind kind = ResearchRecordKind::DorerSignatureExtraction;
    std::string source_id;
    std::string evidence_level;  // "RAW_FACT", "SOURCE_CLAIM", "AI_INFERENCE" or "UNKNOWN"
    std::optional<std::string> model;
    std::optional<std::string> artifact_path;
    std::optional<std::string> artifact_sha256;
    json::Value original_record;
    friend bool operator==(const Record&, const Record&) = default;
};
constexpr auto json_record(std::type_identity<Record>) {
    using json::field;
    using R = Record;
    return json::record<R>("Record", json::UnknownKeys::Refuse, field("id", &R::id), field("kind", &R::kind),
                           field("source_id", &R::source_id), field("evidence_level", &R::evidence_level),
                           field("model", &R::model), field("artifact_path", &R::artifact_path),
                           field("artifact_sha256", &R::artifact_sha256),
                           field("original_record", &R::original_record));
}

// A statement about two sources; only "POTENTIAL_CONFLICT" changes the loading. In the array
// form the two keys may be left off the end (a six- or seven-element array).
struct Relation {
    std::string id;
    std::string left_id;
    std::string right_id;
    std::string kind;  // "SAME_PUBLISHER", "SUPPORTS_CLAIM", "DERIVED_FROM", "POTENTIAL_CONFLICT"
    std::string evidence_ref;
    bool independence_verified = false;
    std::optional<std::string> left_key;
    std::optional<std::string> right_key;
    friend bool operator==(const Relation&, const Relation&) = default;
};
constexpr auto json_record(std::type_identity<Relation>) {
    using json::field;
    using R = Relation;
    return json::record<R>("Relation", json::UnknownKeys::Refuse, field("id", &R::id),
                           field("left_id", &R::left_id), field("right_id", &R::right_id),
                           field("kind", &R::kind), field("evidence_ref", &R::evidence_ref),
                           field("independence_verified", &R::independence_verified),
                           field("left_key", &R::left_key, json::kNoneWhenArrayEnds),
                           field("right_key", &R::right_key, json::kNoneWhenArrayEnds));
}

// The manifest. An absent `relations` is an empty list.
struct Pack {
    std::uint32_t schema_version = 0;
    std::string pack_version;
    std::vector<Source> sources;
    std::vector<Record> records;
    std::vector<Relation> relations;
    friend bool operator==(const Pack&, const Pack&) = default;
};
constexpr auto json_record(std::type_identity<Pack>) {
    using json::field;
    using R = Pack;
    return json::record<R>("Pack", json::UnknownKeys::Refuse, field("schema_version", &R::schema_version),
                           field("pack_version", &R::pack_version), field("sources", &R::sources),
                           field("records", &R::records), field("relations", &R::relations, json::kDefaulted));
}

}  // namespace vkr::knowledge_loader

namespace vkr::knowledge {

// The verdict on one record of a loaded pack.
struct RecordOutcome {
    std::string record_id;
    std::string source_id;
    std::string status;                // "QUARANTINED", "DUPLICATE", "RESEARCH_ONLY", "LOADED_RAW_FACT"
    std::vector<std::string> reasons;  // in the order the tests gave them
    std::string content_sha256;
    knowledge_loader::ResearchRecordKind kind = knowledge_loader::ResearchRecordKind::DorerSignatureExtraction;
    friend bool operator==(const RecordOutcome&, const RecordOutcome&) = default;
};
constexpr auto json_record(std::type_identity<RecordOutcome>) {
    using json::field;
    using R = RecordOutcome;
    return json::record<R>("RecordOutcome", json::UnknownKeys::Refuse, field("record_id", &R::record_id),
                           field("source_id", &R::source_id), field("status", &R::status),
                           field("reasons", &R::reasons), field("content_sha256", &R::content_sha256),
                           field("kind", &R::kind));
}

// The literal facts of one accepted raw panic report. Its JSON form is built as a value
// (keys in byte order), `family` null when the reader assigned none.
struct RawFactExtraction {
    std::string record_id;
    std::string source_id;
    std::string artifact_sha256;
    std::string model;                // the identifier the report names, not the record's
    std::string dorer_string_sha256;  // of the panic text as the reader returned it
    std::string dorer_preamble;       // its first line, at most 300 characters
    std::optional<std::string> family;
    std::string evidence_level = "RAW_FACT";
    std::string verification_scope = "BYTE_HASH_AND_PARSER_EXTRACTION_ONLY_NOT_REPAIR_OUTCOME";
    friend bool operator==(const RawFactExtraction&, const RawFactExtraction&) = default;
};
constexpr auto json_record(std::type_identity<RawFactExtraction>) {
    using json::field;
    using R = RawFactExtraction;
    return json::record<R>("RawFactExtraction", json::UnknownKeys::Refuse, field("record_id", &R::record_id),
                           field("source_id", &R::source_id), field("artifact_sha256", &R::artifact_sha256),
                           field("model", &R::model), field("dorer_string_sha256", &R::dorer_string_sha256),
                           field("dorer_preamble", &R::dorer_preamble), field("family", &R::family),
                           field("evidence_level", &R::evidence_level),
                           field("verification_scope", &R::verification_scope));
}

// A validated pack. Never changed after the load; shared read-only by its users.
struct LoadedKnowledgePack {
    std::string pack_version;
    std::string manifest_sha256;  // of the manifest file's bytes, 64 lower-case hex
    std::vector<knowledge_loader::Source> sources;
    std::vector<RecordOutcome> record_outcomes;          // one per record, in manifest order
    std::vector<RawFactExtraction> raw_fact_extractions;  // one per "LOADED_RAW_FACT" record
    std::vector<knowledge_loader::Record> records;
    std::vector<knowledge_loader::Relation> relations;
};

}  // namespace vkr::knowledge
