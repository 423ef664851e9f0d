#pragma once
// One sync pass: one attempt to bring the server up to date with the store. It enrols when
// no usable credential is stored, sends the consent when the server has not seen the
// current one, and uploads one batch; a successful enrolment carries the consent, so a pass
// makes at most two requests. Its store work is cut into short accesses; none is open, and
// the data gate is not held, while a request is on the way.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "online_sync/sync_events.h"
#include "online_sync/transport.h"
#include "platform/user_protection.h"
#include "text/uuid.h"

namespace vkr::online_sync {

struct SyncPassOutcome {
    enum class Kind { Idle, Sent, Wait, Failed };
    Kind kind = Kind::Idle;
    std::int64_t amount = 0;  // Sent: events that left the queue; Wait: seconds
    std::string code;         // Failed only

    static SyncPassOutcome idle() { return {Kind::Idle, 0, {}}; }
    static SyncPassOutcome sent(std::int64_t count) { return {Kind::Sent, count, {}}; }
    static SyncPassOutcome wait(std::int64_t seconds) { return {Kind::Wait, seconds, {}}; }
    static SyncPassOutcome failed(std::string code) { return {Kind::Failed, 0, std::move(code)}; }
    friend bool operator==(const SyncPassOutcome&, const SyncPassOutcome&) = default;
};

struct SyncPassContext {
    SyncHttpClient& client;
    std::string_view base_url;  // https, without a trailing "/"
    std::int64_t now;           // whole seconds since the epoch, one reading for the pass
    const platform::UserProtection& protection;
    text::RandomFill random;    // for new installation ids
};

SyncPassOutcome sync_pass(const SyncPassContext& context);

struct RejectedEvent {
    std::string event_id;
    std::string reason;
};

// Applies an upload's verdicts to the batch rows in one store access and one transaction:
// taken rows (accepted or duplicate; taken wins over rejected) and rejected rows leave the
// queue, the others count one more attempt; `last_ok`, the totals and `last_reject` follow.
// Answers (sent, rejected).
Result<std::pair<std::int64_t, std::int64_t>> apply_event_verdicts(std::span<const BatchRow> rows,
                                                                   std::span<const std::string> taken,
                                                                   std::span<const RejectedEvent> rejected,
                                                                   std::int64_t now);

}  // namespace vkr::online_sync
