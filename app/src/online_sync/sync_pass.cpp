/*
 * Carries out one pass of the sync: it reads the store's state, decides whether to wait, stop,
 * enrol, report consent or upload, and returns an outcome that tells its caller what came of it.
 * Enrolment and a changed consent lead on to the upload in the same pass when the server answers
 * 200, and at most one batch is sent per pass. What must outlast the pass, such as the dirty
 * consent mark, the server's pause and the credential, is written to storage, and the next pass
 * picks its branch from there. Verdicts on a batch are applied to the outbox in one transaction.
 */
#include "online_sync/sync_pass.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/consent.h"
#include "online_sync/credential.h"
#include "online_sync/sync_store.h"
#include "store/transaction.h"
#include "text/take_chars.h"

namespace vkr::online_sync {
namespace {

using Outcome = SyncPassOutcome;

constexpr std::string_view kEnrollPath = "/v1/enroll";
constexpr std::string_view kConsentPath = "/v1/consent";
constexpr std::string_view kEventsPath = "/v1/events";
// Both bounds are included: a token of 20 or of 200 characters is accepted.
constexpr std::size_t kShortestToken = 20;
constexpr std::size_t kLongestToken = 200;
constexpr std::size_t kRejectReasonChars = 60;
// These waits are in seconds, the unit of the pass's clock.
constexpr std::int64_t kWaitAfterTokenWithdrawn = 1;
constexpr std::int64_t kWaitAfterIdRefused = 5;
constexpr std::int64_t kWaitAfterConsentRefused = 60;

// What a pass decides on, read once at its start. `queued` counts the rows of every scope,
// consented or not, so it can be above zero while the batch comes out empty.
struct PassState {
    std::int64_t queued = 0;
    std::vector<std::string> scopes;
    bool dirty = false;
    std::int64_t resume_at = 0;
};

Result<PassState> read_pass_state() {
    return with_sync_store([](store::Connection& db) -> Result<PassState> {
        PassState state;
        state.queued = VKR_TRY(as_storage_failure(db.query_int64("SELECT COUNT(*) FROM os_outbox")));
        state.scopes = VKR_TRY(read_consented_scopes(db));
        // Only the stored text "1" means dirty; a missing value or any other text does not.
        state.dirty = VKR_TRY(read_sync_state(db, state_key::kConsentDirty)) == std::optional<std::string>("1");
        // The later of the two pauses holds. sync_now sets only the first to 0, so a pause asked
        // for by the server survives it through this maximum.
        state.resume_at = std::max(VKR_TRY(read_sync_state_int(db, state_key::kNotBefore)),
                                   VKR_TRY(read_sync_state_int(db, state_key::kServerNotBefore)));
        return state;
    });
}

json::Value scope_list(std::span<const std::string> scopes) {
    json::Array list;
    for (const std::string& scope : scopes) list.emplace_back(scope);
    return json::Value(std::move(list));
}

// The ranges are spelled out so that the result does not depend on the locale. Spaces, quotes and
// line breaks fail, which keeps them out of the token sent with later requests.
bool is_token_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Gives nothing for text that is not JSON, a missing or non-string token, a wrong length or a
// foreign byte. The caller turns that into SYNC_PROTOCOL and saves no credential.
std::optional<std::string> enrolment_token(std::string_view answer_text) {
    auto answer = json::json_value_from_str(answer_text);
    if (!answer) return std::nullopt;
    const json::Value* token = answer->get("token");
    if (token == nullptr || !token->is_string()) return std::nullopt;
    const std::string& text = token->as_string();
    if (text.size() < kShortestToken || text.size() > kLongestToken) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), is_token_byte)) return std::nullopt;
    return text;
}

std::string http_code(std::string_view prefix, std::uint16_t status) { return std::string(prefix) + std::to_string(status); }

Outcome failed_with(const Error& error) { return Outcome::failed(error.code); }

bool is_server_pause(std::uint16_t status) { return status == 429 || status == 503; }

// A counter read back from the store may have been altered to any value; it stops at the
// largest one rather than wrap.
std::int64_t plus_saturating(std::int64_t total, std::int64_t added) {
    // The builtin returns true on overflow. The counts added are never negative, so an overflow
    // can only be upward and the largest value is the right end to stop at.
    std::int64_t sum = 0;
    return __builtin_add_overflow(total, added, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// The pass, one request at a time; every method ends the pass with its outcome.
class Pass {
public:
    // Only a reference is kept, so the context must outlive the pass.
    explicit Pass(const SyncPassContext& context) : context_(context) {}

    // The order of the checks matters: the pause comes before the credential is read or any
    // request is made, and empty scopes are settled before the queue is looked at, so nothing is
    // uploaded without consent.
    Outcome run() {
        auto state = read_pass_state();
        if (!state) return failed_with(state.error());
        state_ = std::move(*state);
        // With resume_at 1060 and now 1000 the pass waits 60 seconds; when the two are equal it
        // goes ahead.
        if (state_.resume_at > context_.now) return Outcome::wait(state_.resume_at - context_.now);
        credential_ = load_sync_credential(context_.protection);
        const bool has_token = credential_ && !credential_->token.empty();

        if (state_.scopes.empty()) {
            if (!state_.dirty) return Outcome::idle();
            if (!has_token) {
                // Nobody to tell: the withdrawal is settled locally.
                if (Status cleared = clear_consent_dirty(); !cleared) return failed_with(cleared.error());
                return Outcome::idle();
            }
            return withdraw_all_consent();
        }
        // With nothing queued and no consent change to report, the server is not contacted, not
        // even to enrol.
        if (state_.queued == 0 && !state_.dirty) return Outcome::idle();
        if (!credential_) {
            auto id = new_installation_id(context_.random);
            if (!id) return failed_with(id.error());
            return enrol(std::move(*id));
        }
        // An id with an empty token is what a 401 or 409 leaves behind; enrolment is then repeated
        // under that stored id.
        if (!has_token) return enrol(credential_->id);
        if (state_.dirty) return send_consent_then_upload();
        return upload();
    }

private:
    // With `with_token` set, credential_ must hold a value, since it is dereferenced unchecked;
    // run() and enrol() see to that before any such call. The token is a view into credential_,
    // which stays unchanged during the request.
    Result<HttpAnswer> post(std::string_view path, bool with_token, const std::string& body) {
        std::optional<std::string_view> token;
        if (with_token) token = credential_->token;
        return http_post_json(context_.client, std::string(context_.base_url) + std::string(path), token, body);
    }

    // The pause is stored before the outcome is returned, so later passes find it in resume_at and
    // do not depend on the caller keeping the delay.
    Outcome server_pause(const HttpAnswer& answer) {
        const std::int64_t delay = server_retry_delay(answer.text);
        if (Status stored = set_server_not_before(context_.now, delay); !stored) return failed_with(stored.error());
        return Outcome::wait(delay);
    }

    // Callers pass an empty token, which makes the next pass enrol. If saving fails, the pass ends
    // with that error and no wait.
    Outcome save_then_wait(SyncCredential credential, std::int64_t seconds) {
        if (Status saved = save_sync_credential(context_.protection, credential); !saved) {
            return failed_with(saved.error());
        }
        return Outcome::wait(seconds);
    }

    std::string consent_body() const {
        return json::compact_json_text(json::Value(json::Object{{"scopes", scope_list(state_.scopes)}}));
    }

    // The scopes are empty here, so the body is {"scopes":[]}. A 401 settles the withdrawal like a
    // 200, as the server no longer accepts this token. On other answers the dirty mark stays, and
    // a later pass tries again.
    Outcome withdraw_all_consent() {
        auto answer = post(kConsentPath, true, consent_body());
        if (!answer) return failed_with(answer.error());
        if (is_server_pause(answer->status)) return server_pause(*answer);
        if (answer->status == 200 || answer->status == 401) {
            if (Status cleared = clear_consent_dirty(); !cleared) return failed_with(cleared.error());
            return Outcome::idle();
        }
        return Outcome::failed(http_code("HTTP_", answer->status));
    }

    // Asks for a token under the given id and sends the current scopes along. The order after a
    // 200 is deliberate: the token is checked, then saved, then the dirty mark is cleared, and
    // only then does the upload use the credential.
    Outcome enrol(std::string installation_id) {
        const std::string body = json::compact_json_text(json::Value(json::Object{
            {"app_version", kSyncClientVersion},
            {"consent", json::Object{{"scopes", scope_list(state_.scopes)}, {"version", kConsentVersion}}},
            {"installation_id", installation_id},
        }));
        auto answer = post(kEnrollPath, false, body);
        if (!answer) return failed_with(answer.error());
        if (answer->status == 200) {
            std::optional<std::string> token = enrolment_token(answer->text);
            if (!token) return Outcome::failed("SYNC_PROTOCOL");
            SyncCredential enrolled{std::move(installation_id), std::move(*token)};
            if (Status saved = save_sync_credential(context_.protection, enrolled); !saved) {
                return failed_with(saved.error());
            }
            // The consent went with the enrolment.
            if (Status cleared = clear_consent_dirty(); !cleared) return failed_with(cleared.error());
            credential_ = std::move(enrolled);
            return upload();
        }
        // The id was refused, so a new one is stored without a token. The next pass finds it and
        // enrols with it after the wait.
        if (answer->status == 409) {
            auto fresh = new_installation_id(context_.random);
            if (!fresh) return failed_with(fresh.error());
            return save_then_wait({std::move(*fresh), ""}, kWaitAfterIdRefused);
        }
        if (is_server_pause(answer->status)) return server_pause(*answer);
        return Outcome::failed(http_code("ENROLL_HTTP_", answer->status));
    }

    Outcome send_consent_then_upload() {
        auto answer = post(kConsentPath, true, consent_body());
        if (!answer) return failed_with(answer.error());
        if (answer->status == 200) {
            if (Status cleared = clear_consent_dirty(); !cleared) return failed_with(cleared.error());
            return upload();
        }
        // The dirty mark stays set, so the next pass gets beyond the idle check even with an empty
        // queue, and the enrolment then carries the consent.
        if (answer->status == 401) return save_then_wait({credential_->id, ""}, kWaitAfterTokenWithdrawn);
        if (is_server_pause(answer->status)) return server_pause(*answer);
        return Outcome::failed(http_code("CONSENT_HTTP_", answer->status));
    }

    Outcome upload() {
        auto batch = select_sync_batch(state_.scopes);
        if (!batch) return failed_with(batch.error());
        if (batch->empty()) return Outcome::idle();
        auto answer = post(kEventsPath, true, sync_events_body(credential_->id, *batch));
        if (!answer) return failed_with(answer.error());
        if (answer->status == 200) return apply_verdicts(*batch, answer->text);
        if (answer->status == 401) return save_then_wait({credential_->id, ""}, kWaitAfterTokenWithdrawn);
        // The server does not accept the consent it has on record for these rows. Marking it dirty
        // makes the next pass send the scopes again before it uploads; the rows stay queued.
        if (answer->status == 403) {
            if (Status marked = set_consent_dirty(); !marked) return failed_with(marked.error());
            return Outcome::wait(kWaitAfterConsentRefused);
        }
        if (is_server_pause(answer->status)) return server_pause(*answer);
        return Outcome::failed(http_code("EVENTS_HTTP_", answer->status));
    }

    // An answer that is not JSON ends the pass before any row is touched. Missing lists and
    // entries without a string id are skipped, and batch rows left without a verdict stay queued.
    Outcome apply_verdicts(const std::vector<BatchRow>& batch, std::string_view answer_text) {
        auto answer = json::json_value_from_str(answer_text);
        if (!answer) return Outcome::failed("SYNC_PROTOCOL");
        std::vector<std::string> taken;
        // Both lists mean that the server has the event, so either one lets the row go.
        for (std::string_view member : {"accepted", "duplicate"}) {
            const json::Value* list = answer->get(member);
            if (list == nullptr || !list->is_array()) continue;
            for (const json::Value& id : list->as_array()) {
                if (id.is_string()) taken.push_back(id.as_string());
            }
        }
        std::vector<RejectedEvent> rejected;
        if (const json::Value* list = answer->get("rejected"); list != nullptr && list->is_array()) {
            for (const json::Value& item : list->as_array()) {
                const json::Value* id = item.get("event_id");
                if (id == nullptr || !id->is_string()) continue;
                const json::Value* reason = item.get("reason");
                std::string text = reason != nullptr && reason->is_string() ? reason->as_string() : "REJECTED";
                rejected.push_back({id->as_string(), text::take_chars(text, kRejectReasonChars)});
            }
        }
        auto counts = apply_event_verdicts(batch, taken, rejected, context_.now);
        if (!counts) return failed_with(counts.error());
        const std::int64_t moved = counts->first + counts->second;
        // Two accepted and one rejected give sent(3). If no row left the queue, the same rows
        // would be selected again, so this counts as a failure and not as progress; the raised
        // attempts are already committed by then.
        if (moved == 0) return Outcome::failed("SYNC_NO_PROGRESS");
        return Outcome::sent(moved);
    }

    const SyncPassContext& context_;
    PassState state_;
    std::optional<SyncCredential> credential_;
};

}  // namespace

SyncPassOutcome sync_pass(const SyncPassContext& context) { return Pass(context).run(); }

// Walks the batch and not the verdicts, so an id the batch did not contain changes nothing. For
// rows a, b, c with a taken and b rejected, a and b are deleted, c gets one more attempt and the
// result is {1, 1}.
Result<std::pair<std::int64_t, std::int64_t>> apply_event_verdicts(std::span<const BatchRow> rows,
                                                                   std::span<const std::string> taken,
                                                                   std::span<const RejectedEvent> rejected,
                                                                   std::int64_t now) {
    // The set and the map below hold views into the caller's strings, which must stay alive and
    // unchanged until the function returns.
    const std::set<std::string_view> taken_ids(taken.begin(), taken.end());
    // When two verdicts name the same id, the later one counts.
    std::map<std::string_view, std::string_view> reasons;
    for (const RejectedEvent& event : rejected) reasons[event.event_id] = event.reason;

    return with_sync_store([&](store::Connection& db) -> Result<std::pair<std::int64_t, std::int64_t>> {
        return as_storage_failure([&]() -> Result<std::pair<std::int64_t, std::int64_t>> {
            // Row changes and counters are committed together; a failure on the way returns before
            // the commit, so the totals cannot drift from the rows removed.
            store::Transaction transaction = VKR_TRY(store::Transaction::begin(db));
            store::Statement remove = VKR_TRY(db.prepare("DELETE FROM os_outbox WHERE event_id=?1"));
            store::Statement retry = VKR_TRY(db.prepare("UPDATE os_outbox SET attempts=attempts+1 WHERE event_id=?1"));
            std::int64_t sent = 0;
            std::int64_t refused = 0;
            for (const BatchRow& row : rows) {
                const auto reason = reasons.find(row.event_id);
                store::Statement& statement =
                    taken_ids.contains(row.event_id) || reason != reasons.end() ? remove : retry;
                // Both statements are reused from row to row, and SQLite refuses to bind to one
                // that has been stepped and not reset.
                statement.reset();
                VKR_TRY(statement.bind_text(1, row.event_id));
                VKR_TRY(statement.run());
                // An id that is both taken and rejected counts as sent, and its reason is not
                // recorded.
                if (taken_ids.contains(row.event_id)) {
                    ++sent;
                } else if (reason != reasons.end()) {
                    // Each refusal overwrites the one before, so the reason of the last refused
                    // row in batch order remains.
                    VKR_TRY(write_sync_state(db, state_key::kLastReject, reason->second));
                    ++refused;
                }
            }
            // Written even when no row moved: it records that the server answered the batch, not
            // that it accepted anything.
            VKR_TRY(write_sync_state_int(db, state_key::kLastOk, now));
            const std::int64_t sent_total = VKR_TRY(read_sync_state_int(db, state_key::kSentTotal));
            VKR_TRY(write_sync_state_int(db, state_key::kSentTotal, plus_saturating(sent_total, sent)));
            const std::int64_t rejected_total = VKR_TRY(read_sync_state_int(db, state_key::kRejectedTotal));
            VKR_TRY(write_sync_state_int(db, state_key::kRejectedTotal, plus_saturating(rejected_total, refused)));
            VKR_TRY(transaction.commit());
            return std::pair{sent, refused};
        }());
    });
}

}  // namespace vkr::online_sync
