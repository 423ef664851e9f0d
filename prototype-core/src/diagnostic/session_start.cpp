/*
 * Turns a start request into revision 0 of a session, or refuses it with one of two codes.
 * build_session_from_start runs the input checks, then the id and definition checks, and both only
 * read the request. It then settles raw eligibility, moves the request's parts into the session
 * and logs the creation through push_audit. Eligibility decides the opening state but is no ground
 * for refusal.
 */
#include "diagnostic/session_start.h"

#include <set>
#include <utility>

#include "diagnostic/journal_store.h"
#include "diagnostic/session_ids.h"
#include "dorer_core/parser.h"
#include "text/unicode.h"

namespace vkr::diagnostic {
namespace {

// Checks 1 to 7: the request's shape and its snapshot digest.
Status check_session_input(const Start& start) {
    // The cheap size checks come first, so an oversized request is refused before the snapshot is
    // written out and hashed. An empty hypothesis list fails, while an empty definition list
    // passes. 64 is the length of a SHA-256 digest in hex.
    if (!is_usable_text(start.device.model) || !is_usable_text(start.device.board_revision) ||
        start.source_text.size() > kMaxSourceTextBytes || start.hypotheses.empty() ||
        start.hypotheses.size() > kMaxHypotheses || start.definitions.size() > kMaxDefinitions ||
        start.knowledge_snapshot_id.size() != 64) {
        return fail_with(kInvalidSessionInput);
    }
    // Over the canonical text, so a digest the caller took over its own spelling of the
    // snapshot (other key order, blanks, upper-case hex) does not match.
    if (journal_sha256_hex(journal_value_to_json_text(start.knowledge_snapshot)) != start.knowledge_snapshot_id) {
        return fail_with(kInvalidSessionInput);
    }
    return ok();
}

// Checks 8 to 10: ids distinct, texts usable, every definition naming seeds of this request.
Status check_definitions_and_hypotheses(const Start& start) {
    const std::vector<std::string> seed_ids = collect_seed_ids(start.hypotheses);
    if (has_repeated_id(seed_ids) || has_repeated_id(collect_definition_ids(start.definitions))) {
        return fail_with(kInvalidDefinitionOrHypothesis);
    }
    for (const HypothesisSeed& seed : start.hypotheses) {
        if (!is_usable_text(seed.id) || !is_usable_text(seed.provenance)) return fail_with(kInvalidDefinitionOrHypothesis);
    }
    const std::set<std::string> seeds = collect_start_id_set_b(start.hypotheses);
    for (const Definition& definition : start.definitions) {
        // An empty permitted list has to be refused here, because the loop below would find
        // nothing wrong with it.
        if (!is_usable_text(definition.id) || !is_usable_text(definition.version) ||
            !is_usable_text(definition.provenance) || definition.permitted_hypothesis_ids.empty() ||
            has_repeated_id(definition.permitted_hypothesis_ids)) {
            return fail_with(kInvalidDefinitionOrHypothesis);
        }
        // With seeds H1 and H2, a definition permitting H1 and H3 fails at H3.
        for (const std::string& id : definition.permitted_hypothesis_ids) {
            if (!seeds.contains(id)) return fail_with(kInvalidDefinitionOrHypothesis);
        }
    }
    return ok();
}

}  // namespace

bool is_usable_text(std::string_view text) {
    return text.size() <= kMaxIdentityTextBytes && !text::trim_white_space(text).empty();
}

bool is_raw_eligible(const Device& device, SourceType source_type, std::string_view source_text) {
    if (source_type != SourceType::RawDorerLog) return false;
    const dorer::ParsedDorerLog parsed = dorer::parse_dorer_log(source_text);
    // device_identifier is tested before it is dereferenced, and its match with the model is
    // exact, without trimming or case folding.
    return parsed.format != dorer::DorerLogFormat::Unsupported && !text::trim_white_space(parsed.dorer_string).empty() &&
           parsed.device_identifier && *parsed.device_identifier == device.model;
}

Result<Session> build_session_from_start(std::string session_id, Start start) {
    VKR_TRY(check_session_input(start));
    VKR_TRY(check_definitions_and_hypotheses(start));
    // Must be worked out before the moves below, which take the device and the source text out of
    // start.
    const bool raw_eligible = is_raw_eligible(start.device, start.source_type, start.source_text);

    Session session;
    session.session_id = std::move(session_id);
    session.revision = 0;
    session.engine_version = kEngineVersion;
    session.rule_set_version = kRuleSetVersion;
    session.state_machine = kStateMachineVersion;
    session.knowledge_snapshot_id = std::move(start.knowledge_snapshot_id);
    session.knowledge_snapshot = std::move(start.knowledge_snapshot);
    // Hashed while start still owns the definitions; they are moved into the session further down.
    session.definition_snapshot_sha256 = journal_sha256_hex(definitions_snapshot_text(start.definitions));
    session.created_at = now_unix_seconds();
    // push_audit stamps this again at the end, so updated_at can be later than created_at.
    session.updated_at = now_unix_seconds();
    session.device = std::move(start.device);
    session.source_type = start.source_type;
    session.source_text = std::move(start.source_text);
    session.raw_eligible = raw_eligible;
    session.hypotheses = collect_seed_hypotheses(std::move(start.hypotheses));
    session.definitions = std::move(start.definitions);
    session.state = raw_eligible ? State::HypothesisSetActive : State::InsufficientEvidence;
    session.max_retries = kMaxRetries;
    // The three other flags are always false: a session never does physical work, never
    // promotes a result to verified and never turns guided repair on.
    push_audit(session, "SESSION_CREATED",
               json::Object{{"guided_repair_activation", false},
                            {"physical_execution", false},
                            {"raw_eligible", raw_eligible},
                            {"verification_promotion", false}});
    return session;
}

void push_audit(Session& session, std::string event, json::Value detail) {
    // size() is read before the entry goes in: an empty trail gives sequence 1, a trail of four
    // gives 5.
    session.audit.push_back(Audit{.sequence = session.audit.size() + 1,
                                  .at = now_unix_seconds(),
                                  .event = std::move(event),
                                  .detail = std::move(detail)});
    session.updated_at = now_unix_seconds();
}

}  // namespace vkr::diagnostic
