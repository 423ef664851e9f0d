/*
 * Turns the page's "workflow_create" data into a diagnostic start request and recognises the
 * sessions that come from it. The request is checked in full before any part of it is built, so a
 * refusal leaves nothing half made. Once accepted, the table of checks in the header drives the
 * rest: it supplies the hypotheses, the definitions and their ranks. The policy text put into the
 * knowledge snapshot here is the mark by which is_workflow_snapshot later tells a workflow session
 * from other journal sessions.
 */
#include "workflow/workflow_plan.h"

#include <string>
#include <utility>

#include "diagnostic/journal_store.h"
#include "diagnostic/session_start.h"
#include "diagnostic/test_records.h"
#include "reader_analysis/count_reports.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::workflow {
namespace {

constexpr std::string_view kInvalidInput = "INVALID_WORKFLOW_INPUT";
constexpr std::string_view kSingleReportRequired = "SINGLE_REPORT_REQUIRED";
// The same text as kWorkflowPolicy, but a separate constant: this one is stamped on the
// definitions, while recognising a session depends on the policy alone.
constexpr std::string_view kDefinitionVersion = "vkr-workflow-l1-l2-v1";
constexpr std::string_view kCheckProvenance =
    "WORKFLOW_L1_L2: record what is already observable; no disassembly, measurement or hardware intervention";
constexpr std::string_view kHypothesisProvenance = "AI_INFERENCE: working hypothesis of the L1/L2 workflow";
constexpr std::array<std::string_view, 4> kCreateKeys = {"identity_confirmed", "model", "source_text", "source_type"};
constexpr std::array<std::pair<std::string_view, diagnostic::SourceType>, 2> kSourceTypes = {{
    {"RAW_DORER_LOG", diagnostic::SourceType::RawDorerLog},
    {"THIRD_PARTY_ANALYZER_OUTPUT", diagnostic::SourceType::ThirdPartyAnalyzerOutput},
}};

// Refuses extra keys only. A key that is missing passes here and is caught by the later check of
// its own field.
bool only_known_keys(const json::Object& object) {
    for (const json::Member& member : object) {
        if (std::ranges::find(kCreateKeys, member.key) == kCreateKeys.end()) return false;
    }
    return true;
}

// Null for a missing key and for a value that is not a string alike, so callers treat both as one
// error. The pointer leads into the object and lasts no longer than it.
const json::String* text_of(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value ? value->if_string() : nullptr;
}

}  // namespace

// The result points into the constant table, so callers may keep it.
const WorkflowCheck* find_workflow_check(std::string_view test_id) {
    for (const WorkflowCheck& check : kWorkflowChecks) {
        if (check.test_id == test_id) return &check;
    }
    return nullptr;
}

Result<diagnostic::Start> workflow_start_request(const json::Value& data) {
    const json::Object* object = data.if_object();
    if (!object || !only_known_keys(*object)) return diagnostic::fail_with(kInvalidInput);
    const auto* source_text = text_of(*object, "source_text");
    const auto* source_type = text_of(*object, "source_type");
    const auto* model = text_of(*object, "model");
    // The size limit is in bytes and applies to the text as sent, blanks included. Trimming only
    // serves the test for a blank text; the session keeps the untrimmed source.
    if (!source_text || source_text->size() > diagnostic::kMaxSourceTextBytes ||
        text::trim_white_space(*source_text).empty()) {
        return diagnostic::fail_with(kInvalidInput);
    }
    // The projection compares the name in each pair, which leaves the matching enum value in
    // `type->second`.
    const auto type = std::ranges::find(kSourceTypes, source_type ? std::string_view(*source_type) : "",
                                        &std::pair<std::string_view, diagnostic::SourceType>::first);
    if (type == kSourceTypes.end()) return diagnostic::fail_with(kInvalidInput);
    // The identifier as the technician confirmed it, without the blanks around it.
    const std::string_view confirmed_model = model ? text::trim_white_space(*model) : std::string_view();
    // Counted in characters after trimming, not in bytes: 128 two-byte letters take 256 bytes and
    // still pass, while 129 letters of any width fail.
    if (confirmed_model.empty() || text::scalar_count(confirmed_model) > kMaxModelChars) {
        return diagnostic::fail_with(kInvalidInput);
    }
    // The model the technician confirms is one report's phone, which a text of several
    // reports does not give, whatever model is typed.
    if (VKR_TRY(dorer::text_holds_several_reports(*source_text))) return diagnostic::fail_with(kSingleReportRequired);
    const json::Value* identity = object->find("identity_confirmed");
    if (!identity || *identity != json::Value(true)) return diagnostic::fail_with("IDENTITY_CONFIRMATION_REQUIRED");

    diagnostic::Start start;
    // Model and board revision are given the same values here as in each definition below. The
    // model is copied because confirmed_model is only a view into the page's data.
    start.device = diagnostic::Device{.model = std::string(confirmed_model),
                                      .board_revision = std::string(diagnostic::kNoBoardScopeRevision),
                                      .boardview_available = false,
                                      .net_mapping_version = std::nullopt,
                                      .mapping_review_ref = std::nullopt};
    start.source_type = type->second;
    start.source_text = *source_text;
    start.knowledge_snapshot = json::Object{
        {"identity_confirmed", true},
        {"policy", kWorkflowPolicy},
    };
    // Hashes the snapshot's JSON text, so the snapshot must be complete by now. It holds nothing
    // particular to a session, so the id stays the same from one session to the next until the
    // policy or the snapshot's fields change.
    start.knowledge_snapshot_id =
        diagnostic::journal_sha256_hex(diagnostic::journal_value_to_json_text(start.knowledge_snapshot));
    // One row gives one hypothesis and one definition that may speak to that hypothesis alone:
    // CONFIRM_IDENTITY is permitted H_IDENTITY and gets priority 3. A row added to the table adds
    // both.
    for (const WorkflowCheck& check : kWorkflowChecks) {
        start.hypotheses.push_back({std::string(check.hypothesis_id), std::string(kHypothesisProvenance)});
        start.definitions.push_back(diagnostic::Definition{
            .id = std::string(check.test_id),
            .version = std::string(kDefinitionVersion),
            .kind = diagnostic::Kind::Observation,
            .model = std::string(confirmed_model),
            .board_revision = std::string(diagnostic::kNoBoardScopeRevision),
            .permitted_hypothesis_ids = {std::string(check.hypothesis_id)},
            .relevance = diagnostic::Relevance::Direct,
            .discrimination = diagnostic::Discrimination::Low,
            .priority = check.priority,
            .provenance = std::string(kCheckProvenance),
        });
    }
    return start;
}

bool is_workflow_snapshot(const json::Value& snapshot) {
    const json::Value* policy = snapshot.get("policy");
    // The type is tested before the text is read, so a policy that is missing or not a string
    // simply means no.
    return policy && policy->is_string() && policy->as_string() == kWorkflowPolicy;
}

}  // namespace vkr::workflow
