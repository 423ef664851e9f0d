// Panic reports into the atlas: each report analysed and stored once under its digest, with
// every file name it arrived under, all of a batch or none of it.
#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "json/writer.h"
#include "knowledge/knowledge_summary.h"
#include "knowledge/log_analysis.h"
#include "knowledge/log_input.h"
#include "recognition_db/core_record_json.h"
#include "store/transaction.h"

namespace vkr::atlas {
namespace {

Result<std::vector<knowledge::LogInput>> read_log_inputs(const json::Value& data) {
    const json::Value* inputs = data.get("inputs");
    if (inputs == nullptr || !inputs->is_array()) return fail("INVALID_INPUT");
    std::vector<knowledge::LogInput> read;
    read.reserve(inputs->as_array().size());
    for (const json::Value& input : inputs->as_array()) {
        Result<knowledge::LogInput> log = knowledge::log_input_from_json_value(input);
        if (!log) return fail("INVALID_INPUT", log.error().code);
        read.push_back(std::move(*log));
    }
    return read;
}

Status store_artifact(store::Connection& db, const knowledge::LogInput& input) {
    const recognition_db::ArtifactRecord record = VKR_TRY(knowledge::legacy_analyze_log(input));
    // Kept as the record's own compact text, members in declared order: readers parse it,
    // and the inventory passes it on as written.
    std::string analysis;
    recognition_db::artifact_record_to_json_text(record, analysis);
    store::Statement artifact = VKR_TRY(as_database_error(db.prepare("INSERT OR IGNORE INTO artifacts VALUES(?1,?2,?3,?4)")));
    VKR_TRY(as_database_error(artifact.bind_all(record.sha256, input.raw_text, analysis, now_rfc3339())));
    VKR_TRY(as_database_error(artifact.run()));
    store::Statement alias = VKR_TRY(as_database_error(db.prepare("INSERT OR IGNORE INTO artifact_aliases VALUES(?1,?2)")));
    VKR_TRY(as_database_error(alias.bind_all(record.sha256, input.filename)));
    return as_database_error(alias.run());
}

}  // namespace

Result<json::Value> analyze_batch_action(store::Connection& db, const json::Value& data) {
    const std::vector<knowledge::LogInput> inputs = VKR_TRY(read_log_inputs(data));
    json::Value summary = VKR_TRY(knowledge::knowledge_summary(inputs));
    // Whatever fails before the commit, or the commit itself, rolls the whole batch back.
    store::Transaction transaction =
        VKR_TRY(as_database_error(store::Transaction::begin(db, store::TransactionKind::Deferred)));
    for (const knowledge::LogInput& input : inputs) VKR_TRY(store_artifact(db, input));
    VKR_TRY(as_database_error(transaction.commit()));
    return summary;
}

}  // namespace vkr::atlas
