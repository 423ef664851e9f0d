#include "online_sync/intake.h"

#include <gtest/gtest.h>

#include "base/stop_test_for_tests.h"
#include "json/writer.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;
using vkr::test_support::parse;

constexpr std::int64_t kNow = 1'800'000'000;

std::string id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// An event as the page builds it, members in the page's order; `extra` is spliced in as is.
std::string event_text(const std::string& event_id, std::string_view type, std::string_view payload = "{}",
                       std::optional<std::string> case_id = id(900)) {
    std::string text = R"({"event_id":")" + event_id + "\"";
    if (case_id) text += R"(,"case_id":")" + *case_id + "\"";
    text += R"(,"type":")" + std::string(type) + R"(","at":"2026-12-01T10:00:00.000Z","app_version":"1.0.2",)";
    text += R"("knowledge_version":"unknown","payload":)" + std::string(payload) + "}";
    return text;
}

json::Value enqueue(std::initializer_list<std::string> events) {
    json::Array list;
    for (const std::string& text : events) list.push_back(parse(text));
    return ::vkr::test_support::value_or_stop(enqueue_sync_event(list, kNow), "enqueue");
}

std::string reasons(const json::Value& reply) {
    std::string text;
    for (const json::Value& refusal : reply.get("refused")->as_array()) {
        text += refusal.get("event_id")->as_string() + "=" + refusal.get("reason")->as_string() + " ";
    }
    return text;
}

TEST(SyncIntake, EachEventIsCheckedInOrderAndRefusedWithItsReason) {
    SyncSandbox sandbox;
    sandbox.consent(R"(["DIAG","OUTCOME","PERF"])");
    const std::string fifty(50, 'a');
    std::string multibyte;
    for (int i = 0; i < 45; ++i) multibyte += "\xC3\xA9";
    struct Case {
        std::string event;
        std::string reason;  // empty: queued
        std::string shown_id;
    } cases[] = {
        {event_text("0F8FAD5B-D9CB-469F-A165-70867728950E", "CASE"), "", ""},
        {event_text("0f8fad5bd-9cb-469f-a165-70867728950e", "CASE"), "BAD_EVENT_ID", "0f8fad5bd-9cb-469f-a165-70867728950e"},
        {event_text(id(1).substr(1), "CASE"), "BAD_EVENT_ID", id(1).substr(1)},
        {event_text(id(1) + "0", "CASE"), "BAD_EVENT_ID", id(1) + "0"},
        {event_text(fifty, "CASE"), "BAD_EVENT_ID", fifty.substr(0, 40)},
        {event_text(multibyte, "CASE"), "BAD_EVENT_ID", multibyte.substr(0, 80)},
        {"5", "BAD_EVENT_ID", ""},
        {R"(["a"])", "BAD_EVENT_ID", ""},
        {R"({"event_id":5,"type":"CASE"})", "BAD_EVENT_ID", ""},
        {event_text(id(2), "DORER_TEXT"), "DORER_TEXT_DISABLED_BETA", id(2)},
        {event_text("bad", "DORER_TEXT"), "BAD_EVENT_ID", "bad"},
        {event_text(id(3), "case"), "BAD_TYPE", id(3)},
        {R"({"event_id":")" + id(4) + R"(","type":7,"payload":{}})", "BAD_TYPE", id(4)},
        {R"({"event_id":")" + id(5) + R"(","payload":{}})", "BAD_TYPE", id(5)},
        {event_text(id(6), "ERROR", "{}", std::nullopt), "", ""},
        {event_text(id(7), "CASE", "{}", std::nullopt), "BAD_CASE_ID", id(7)},
        {event_text(id(8), "OUTCOME", "{}", std::nullopt), "BAD_CASE_ID", id(8)},
        {event_text(id(9), "ERROR", "{}", "not-a-case"), "BAD_CASE_ID", id(9)},
        {R"({"event_id":")" + id(10) + R"(","case_id":5,"type":"ERROR","payload":{}})", "", ""},
        {R"({"event_id":")" + id(11) + R"(","case_id":null,"type":"ACTION","payload":{}})", "BAD_CASE_ID", id(11)},
        {event_text(id(12), "CASE", "[]"), "BAD_PAYLOAD", id(12)},
        {event_text(id(13), "CASE", "null"), "BAD_PAYLOAD", id(13)},
        {R"({"event_id":")" + id(14) + R"(","case_id":")" + id(1) + R"(","type":"CASE"})", "BAD_PAYLOAD", id(14)},
        {event_text(id(15), "CASE", R"({"gz_b64":"H4sIAAAAAAAA"})"), "BAD_PAYLOAD", id(15)},
        {event_text(id(16), "CASE", R"({"codes":[{"dec":490154203237518}]})"), "IDENTIFIER_IMEI", id(16)},
        {event_text(id(17), "ACTION", R"({"step":"ask tech@shop.vn"})"), "IDENTIFIER_EMAIL", id(17)},
        {event_text(id(18), "ACTION", R"({"step":"call 0912345678"})"), "IDENTIFIER_PHONE", id(18)},
        {event_text(id(19), "CASE", R"({"x":"serial: C39XK0ABCDEF"})"), "IDENTIFIER_SERIAL", id(19)},
        {event_text(id(20), "CASE", R"({"x":"00008030-001A35E40C41802E"})"), "IDENTIFIER_UDID", id(20)},
        // The order decides: the type before the scan, the size before the scan.
        {event_text(id(21), "NOTE", R"({"x":"490154203237518"})"), "BAD_TYPE", id(21)},
        {event_text(id(22), "CASE", R"({"x":"490154203237518","pad":")" + std::string(33'000, 'p') + "\"}"),
         "EVENT_TOO_LARGE", id(22)},
        {event_text(id(23), "OUTCOME", R"({"status":"FIXED","revision":1,"ratio":0.5})"), "", ""},
    };
    std::string expected;
    int queued = 0;
    json::Array events;
    for (const Case& c : cases) {
        events.push_back(parse(c.event));
        if (c.reason.empty()) {
            ++queued;
        } else {
            expected += c.shown_id + "=" + c.reason + " ";
        }
    }
    const json::Value reply = enqueue_sync_event(events, kNow).value();
    EXPECT_EQ(reasons(reply), expected);
    EXPECT_EQ(*reply.get("queued"), json::Value(queued));
    EXPECT_EQ(*reply.get("duplicate"), json::Value(0));
    EXPECT_EQ(sandbox.count("SELECT COUNT(*) FROM os_outbox WHERE case_id IS NULL"), 2) << "the two ERROR events";
}

TEST(SyncIntake, TheStoredBodyIsTheEventWrittenAgainInByteOrder) {
    SyncSandbox sandbox;
    sandbox.consent(R"(["DIAG","OUTCOME"])");
    const std::string page_order = event_text(id(1), "OUTCOME", R"({"status":"FIXED","revision":2,"extra":{"b":1,"a":[1.5,-0.0,1e21]}})", id(2));
    const json::Value reply = enqueue({page_order});
    EXPECT_EQ(json::compact_json_text(reply), R"({"duplicate":0,"queued":1,"refused":[]})");
    auto db = sandbox.db();
    auto row = db.prepare("SELECT event_id,scope,case_id,body,bytes,created_at,attempts FROM os_outbox").value();
    ASSERT_TRUE(row.step().value());
    const std::string body = row.column_text(3).value();
    EXPECT_EQ(body,
              R"({"app_version":"1.0.2","at":"2026-12-01T10:00:00.000Z","case_id":")" + id(2) + R"(","event_id":")" +
                  id(1) +
                  R"(","knowledge_version":"unknown","payload":{"extra":{"a":[1.5,-0.0,1e+21],"b":1},"revision":2,"status":"FIXED"},"type":"OUTCOME"})");
    EXPECT_EQ(row.column_text(0).value(), id(1));
    EXPECT_EQ(row.column_text(1).value(), "OUTCOME");
    EXPECT_EQ(row.column_text(2).value(), id(2));
    EXPECT_EQ(row.column_int64(4).value(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(row.column_int64(5).value(), kNow);
    EXPECT_EQ(row.column_int64(6).value(), 0);
}

// An event whose stored body is exactly `bytes` long.
std::string event_of_size(int n, std::size_t bytes) {
    const std::string bare = event_text(id(n), "CASE", R"({"pad":""})");
    return event_text(id(n), "CASE", R"({"pad":")" + std::string(bytes - bare.size(), 'p') + "\"}");
}

TEST(SyncIntake, BodiesUpTo32KiBAndAQueueUpTo50MiB) {
    SyncSandbox sandbox;
    sandbox.consent(R"(["DIAG"])");
    json::Value reply = enqueue({event_of_size(1, 32'768), event_of_size(2, 32'769)});
    EXPECT_EQ(reasons(reply), id(2) + "=EVENT_TOO_LARGE ");
    EXPECT_EQ(sandbox.count("SELECT bytes FROM os_outbox"), 32'768);

    sandbox.exec("UPDATE os_outbox SET bytes=52428000");
    reply = enqueue({event_of_size(3, 900), event_of_size(4, 800), event_of_size(5, 400)});
    // After a full queue a later, smaller event still fits (to exactly 50 MiB); the running
    // total counts it.
    EXPECT_EQ(reasons(reply), id(3) + "=QUEUE_FULL " + id(5) + "=QUEUE_FULL ");
    EXPECT_EQ(*reply.get("queued"), json::Value(1));
}

TEST(SyncIntake, DuplicatesConsentAndAnEmptyList) {
    SyncSandbox sandbox;
    EXPECT_EQ(json::compact_json_text(enqueue({})), R"({"duplicate":0,"queued":0,"refused":[]})");
    // No consent stored: every scope is refused.
    json::Value reply = enqueue({event_text(id(1), "CASE"), event_text(id(2), "ERROR"), event_text(id(3), "OUTCOME")});
    EXPECT_EQ(reasons(reply), id(1) + "=NO_CONSENT_DIAG " + id(2) + "=NO_CONSENT_PERF " + id(3) + "=NO_CONSENT_OUTCOME ");
    sandbox.consent(R"(["DIAG","OUTCOME","PERF"])", "2025-06-01");
    EXPECT_EQ(reasons(enqueue({event_text(id(1), "ACTION")})), id(1) + "=NO_CONSENT_DIAG ");

    sandbox.consent(R"(["DIAG"])");
    reply = enqueue({event_text(id(1), "CASE"), event_text(id(1), "CASE"), event_text(id(3), "OUTCOME")});
    EXPECT_EQ(json::compact_json_text(reply),
              R"({"duplicate":1,"queued":1,"refused":[{"event_id":")" + id(3) + R"(","reason":"NO_CONSENT_OUTCOME"}]})");
    reply = enqueue({event_text(id(1), "CASE")});
    EXPECT_EQ(json::compact_json_text(reply), R"({"duplicate":1,"queued":0,"refused":[]})");
    // Once its row is gone, the same event is queued again.
    sandbox.exec("DELETE FROM os_outbox");
    EXPECT_EQ(*enqueue({event_text(id(1), "CASE")}).get("queued"), json::Value(1));
}

TEST(SyncIntake, AStoreFailureKeepsNothingOfTheCall) {
    SyncSandbox sandbox;
    sandbox.consent(R"(["DIAG"])");
    sandbox.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON os_outbox WHEN NEW.event_id='" + id(3) +
                 "' BEGIN SELECT RAISE(ABORT,'refused'); END");
    json::Array events{parse(event_text(id(1), "CASE")), parse(event_text(id(2), "CASE")),
                       parse(event_text(id(3), "CASE"))};
    EXPECT_EQ(enqueue_sync_event(events, kNow).error().code, "SYNC_STORAGE");
    EXPECT_EQ(sandbox.count("SELECT COUNT(*) FROM os_outbox"), 0);
    sandbox.exec("DROP TRIGGER refuse_third");
    EXPECT_EQ(*enqueue_sync_event(events, kNow)->get("queued"), json::Value(3));
}

}  // namespace
}  // namespace vkr::online_sync
