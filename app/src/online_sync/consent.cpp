/*
 * Decides what may be queued and sent: it validates the server's base address, reads and updates
 * the consented scopes, and reports the state of the queue. The consent record, its resend mark
 * and the counters live in the sync state, while queued events live in `os_outbox`. An update
 * reads the old consent first, then stores the new record, purges withdrawn scopes and sets the
 * mark before one commit. The same tolerant reader serves the update and the status report, so
 * both take a damaged record as an empty list.
 */
#include "online_sync/consent.h"

#include <algorithm>

#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/sync_store.h"
#include "store/transaction.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::online_sync {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::size_t kShortestBaseUrl = 8;
constexpr std::size_t kLongestBaseUrl = 200;

// "_" is left out, so "sync_example.com" is no valid host.
bool is_host_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Walks scalars, not bytes, so that white space of several bytes, such as U+00A0, is found too.
// The caller checks that the text is valid UTF-8 first.
bool has_forbidden_character(std::string_view text) {
    for (const auto item : text::Utf8Scalars(text)) {
        if (item.value == U'?' || item.value == U'#' || item.value == U'@') return true;
        if (text::is_white_space(item.value)) return true;
    }
    return false;
}

json::Value scope_list_value(std::span<const std::string> scopes) {
    json::Array list;
    for (const std::string& scope : scopes) list.emplace_back(scope);
    return json::Value(std::move(list));
}

}  // namespace

bool is_sync_scope(std::string_view name) {
    return std::find(kSyncScopes.begin(), kSyncScopes.end(), name) != kSyncScopes.end();
}

bool is_valid_sync_base_url(std::string_view text) {
    if (text.size() < kShortestBaseUrl || text.size() > kLongestBaseUrl) return false;
    if (!text.starts_with(kHttpsPrefix)) return false;
    // Matches anywhere after the scheme and not only as a whole path segment: "/x/administer" is
    // refused as well as "/admin".
    if (text.find("/admin") != std::string_view::npos) return false;
    if (!text::is_valid_utf8(text) || has_forbidden_character(text)) return false;
    std::string_view host = text.substr(kHttpsPrefix.size());
    // Without a "/" `find` gives npos, and `substr` then keeps the whole rest as the host.
    host = host.substr(0, host.find('/'));
    // Letters, digits, "-" and "." only: a port, credentials or an IPv6 literal all fail.
    if (host.empty() || host.find('.') == std::string_view::npos) return false;
    return std::all_of(host.begin(), host.end(), is_host_byte);
}

std::optional<std::string> configured_sync_base_url(std::string_view compiled) {
    std::string_view trimmed = text::trim_white_space(compiled);
    if (!is_valid_sync_base_url(trimmed)) return std::nullopt;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

Result<std::vector<std::string>> read_consented_scopes(store::Connection& db) {
    const std::optional<std::string> stored = VKR_TRY(read_sync_state(db, state_key::kConsent));
    std::vector<std::string> scopes;
    if (!stored) return scopes;
    auto record = json::json_value_from_str(*stored);
    if (!record) return scopes;
    const json::Value* version = record->get("version");
    // An absent version, one that is no string and one with other text all end here, so consent
    // given under another version has to be given again.
    if (version == nullptr || version->get_string() != kConsentVersion) return scopes;
    const json::Value* list = record->get("scopes");
    if (list == nullptr || !list->is_array()) return scopes;
    for (const json::Value& item : list->as_array()) {
        // Unknown names and items that are no strings are skipped one by one without discarding
        // the rest. Order and duplicates stay as stored.
        if (item.is_string() && is_sync_scope(item.as_string())) scopes.push_back(item.as_string());
    }
    return scopes;
}

// Works in three stages: check and deduplicate the names, read the old list, then write within a
// transaction. An empty `requested` is valid and withdraws every scope.
Result<std::int64_t> set_sync_consent(store::Connection& db, std::span<const std::string> requested,
                                      std::int64_t now) {
    std::vector<std::string> wanted;
    for (const std::string& name : requested) {
        if (!is_sync_scope(name)) return fail("SYNC_SCOPE");
        // Keeps the first occurrence: OUTCOME, DIAG, OUTCOME becomes OUTCOME, DIAG.
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) wanted.push_back(name);
    }
    // Has to be read before the record is overwritten below, or the comparison that sets the
    // resend mark would find no difference.
    const std::vector<std::string> current = VKR_TRY(read_consented_scopes(db));

    // The lambda gives the VKR_TRY exits a place to return to, so that each failure inside passes
    // through `as_storage_failure`. Such an exit leaves before the commit.
    return as_storage_failure([&]() -> Result<std::int64_t> {
        store::Transaction transaction = VKR_TRY(store::Transaction::begin(db));
        // Written on every update: `at` records the last confirmation, changed or not.
        const json::Value record(json::Object{
            {"at", now}, {"scopes", scope_list_value(wanted)}, {"version", kConsentVersion}});
        VKR_TRY(write_sync_state(db, state_key::kConsent, json::compact_json_text(record)));
        std::int64_t purged = 0;
        // Goes through all known scopes, not the old list, so events left under a scope that was
        // not consented before are deleted too.
        for (std::string_view scope : kSyncScopes) {
            if (std::find(wanted.begin(), wanted.end(), scope) != wanted.end()) continue;
            store::Statement remove = VKR_TRY(db.prepare("DELETE FROM os_outbox WHERE scope=?1"));
            VKR_TRY(remove.bind_text(1, scope));
            VKR_TRY(remove.run());
            // `changes` concerns the latest statement, so it is added up after each delete.
            purged += db.changes();
        }
        // The order counts: the server is told the list as the technician gave it.
        if (wanted != current) VKR_TRY(write_sync_state(db, state_key::kConsentDirty, "1"));
        VKR_TRY(transaction.commit());
        return purged;
    }());
}

Result<json::Value> sync_status_report(bool configured) {
    return with_sync_store([&](store::Connection& db) -> Result<json::Value> {
        json::Object status;
        auto totals = as_storage_failure([&]() -> Result<std::pair<std::int64_t, std::int64_t>> {
            // SUM over no rows is NULL in SQL; COALESCE turns that into 0 for an empty queue.
            store::Statement count = VKR_TRY(db.prepare("SELECT COUNT(*),COALESCE(SUM(bytes),0) FROM os_outbox"));
            VKR_TRY(count.step());
            const std::int64_t events = VKR_TRY(count.column_int64(0));
            const std::int64_t bytes = VKR_TRY(count.column_int64(1));
            return std::pair{events, bytes};
        }());
        const auto [pending, pending_bytes] = VKR_TRY(std::move(totals));
        json::Object by_scope;
        // One count per known scope, so that a scope without queued events still appears, with 0.
        for (std::string_view scope : kSyncScopes) {
            auto rows = as_storage_failure([&]() -> Result<std::int64_t> {
                store::Statement count = VKR_TRY(db.prepare("SELECT COUNT(*) FROM os_outbox WHERE scope=?1"));
                VKR_TRY(count.bind_text(1, scope));
                VKR_TRY(count.step());
                return count.column_int64(0);
            }());
            by_scope.insert(std::string(scope), VKR_TRY(std::move(rows)));
        }
        const std::vector<std::string> scopes = VKR_TRY(read_consented_scopes(db));
        status.insert("enabled", true);
        status.insert("configured", configured);
        status.insert("consent_version", kConsentVersion);
        status.insert("scopes", scope_list_value(scopes));
        status.insert("pending", pending);
        status.insert("pending_bytes", pending_bytes);
        status.insert("pending_by_scope", std::move(by_scope));
        status.insert("queue_max", kQueueMaxBytes);
        // The threshold itself already warns: 41,943,039 bytes give false, 41,943,040 give true.
        status.insert("queue_warn", pending_bytes >= kQueueWarnBytes);

        // Keeps an absent text apart from an empty one: the first becomes null, the second "".
        auto text_or_null = [](const std::optional<std::string>& text) {
            return text ? json::Value(*text) : json::Value();
        };
        status.insert("last_ok", VKR_TRY(read_sync_state_int(db, state_key::kLastOk)));
        status.insert("last_error", text_or_null(VKR_TRY(read_sync_state(db, state_key::kLastError))));
        status.insert("fails", VKR_TRY(read_sync_state_int(db, state_key::kFails)));
        const std::int64_t not_before = VKR_TRY(read_sync_state_int(db, state_key::kNotBefore));
        const std::int64_t server_not_before = VKR_TRY(read_sync_state_int(db, state_key::kServerNotBefore));
        // Both waits must have passed, so the later one counts: 100 and 500 give 500.
        status.insert("next_at", std::max(not_before, server_not_before));
        status.insert("sent_total", VKR_TRY(read_sync_state_int(db, state_key::kSentTotal)));
        status.insert("rejected_total", VKR_TRY(read_sync_state_int(db, state_key::kRejectedTotal)));
        status.insert("last_reject", text_or_null(VKR_TRY(read_sync_state(db, state_key::kLastReject))));
        return json::Value(std::move(status));
    });
}

Result<std::string> new_installation_id(text::RandomFill fill) {
    auto id = text::new_uuid_v4_from(fill);
    // The source's own error code is kept as the detail behind "SYNC_RANDOM".
    if (!id) return fail("SYNC_RANDOM", id.error().code);
    return id;
}

}  // namespace vkr::online_sync
