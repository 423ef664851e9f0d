// Any JSON as the events of one "enqueue" call (an array is the list, any other value one
// event), against a real sync store with every scope consented: each event is either queued,
// a duplicate or refused with one of the fixed reasons, and no body that reaches the outbox
// still holds an identifier. The identifier scan alone takes the raw bytes too: a text with
// an e-mail address added after a line end is never clean.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "online_sync/consent.h"
#include "online_sync/identifier_scan.h"
#include "online_sync/intake.h"
#include "online_sync/sync_store.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
namespace sync = vkr::online_sync;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool is_known_reason(std::string_view reason) {
    for (std::string_view fixed : {"BAD_EVENT_ID", "DORER_TEXT_DISABLED_BETA", "BAD_TYPE", "BAD_CASE_ID", "BAD_PAYLOAD",
                                   "EVENT_TOO_LARGE", "QUEUE_FULL"}) {
        if (reason == fixed) return true;
    }
    return reason.starts_with("IDENTIFIER_") || reason.starts_with("NO_CONSENT_");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    static const fs::path data_dir = base / ("vkr-sync-fuzz-" + std::to_string(::getpid())) / "data";
    fs::remove_all(data_dir.parent_path());
    fs::create_directories(data_dir);
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(data_dir.parent_path(), ec);
    });
    const std::vector<std::string> scopes{"DIAG", "OUTCOME", "PERF"};
    const auto consented = sync::with_sync_store(
        [&](vkr::store::Connection& db) { return sync::set_sync_consent(db, scopes, 1'800'000'000); });
    check(consented.has_value());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string lossy = vkr::text::decode_utf8_lossy(bytes);
    check(sync::scan_sync_identifiers(lossy + "\nreach.me@example.com").has_value());
    for (const sync::EmailMatch& found : sync::find_email_addresses(lossy)) {
        check(found.begin < found.end && found.end <= lossy.size());
    }

    auto value = vkr::json::json_value_from_str(bytes);
    if (!value) return 0;
    std::vector<vkr::json::Value> events;
    if (value->is_array()) {
        events.assign(value->as_array().begin(), value->as_array().end());
    } else {
        events.push_back(std::move(*value));
    }
    auto reply = sync::enqueue_sync_event(events, 1'800'000'000);
    check(reply.has_value());
    const auto& refused = reply->get("refused")->as_array();
    for (const vkr::json::Value& refusal : refused) check(is_known_reason(refusal.get("reason")->as_string()));
    check(reply->get("queued")->unsigned_value() + reply->get("duplicate")->unsigned_value() + refused.size() ==
          events.size());

    // What was queued is clean; the outbox is emptied for the next input.
    const auto outbox = sync::with_sync_store([](vkr::store::Connection& db) -> vkr::Result<std::vector<std::string>> {
        std::vector<std::string> bodies;
        auto select = VKR_TRY(db.prepare("SELECT body FROM os_outbox"));
        while (VKR_TRY(select.step())) bodies.push_back(VKR_TRY(select.column_text(0)));
        VKR_TRY(db.exec("DELETE FROM os_outbox"));
        return bodies;
    });
    check(outbox.has_value());
    for (const std::string& body : *outbox) check(!sync::scan_sync_identifiers(body).has_value());
    return 0;
}
