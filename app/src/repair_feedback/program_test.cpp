// The repair-feedback journal of the real program as a shop fills it over the years: events
// appended through the bridge as the page appends them, until the export pack of every event
// passes sizes that a journal of thousands of events reaches, then exported, marked exported
// with the pack the export gave (as the page sends it back), and listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "program_for_tests.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::PageSession;
using test_support::Program;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::string_view kOkValue = R"({"ok":true,"value":)";

// The value text of a successful reply; anything else stops the test.
std::string_view value_text(const std::string& reply) {
    if (!reply.starts_with(kOkValue) || !reply.ends_with('}')) {
        test_support::stop_test("refused: " + reply.substr(0, 300));
    }
    return std::string_view(reply).substr(kOkValue.size(), reply.size() - kOkValue.size() - 1);
}

// An identifier of the journal's form, the n-th of its kind.
std::string uuid_text(char kind, std::size_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012zx", kind, n);
    return text;
}

// A session's context as the page builds it from an analysed report, every list at its
// 30 entries, each entry `length` bytes long.
std::string context_text(std::size_t session, std::size_t length) {
    const auto list = [length](std::string_view stem) {
        json::Array entries;
        for (int i = 0; i < 30; ++i) {
            std::string entry = std::string(stem) + "-" + std::to_string(i) + "-";
            entry.resize(length, 'X');
            entries.emplace_back(entry);
        }
        return json::Value(std::move(entries));
    };
    return json::compact_json_text(json::Object{{"session_id", uuid_text('a', session)},
                                                {"model", "iPhone14,2"},
                                                {"family", "SMC_PANIC"},
                                                {"rule_ids", list("VKR-CASE")},
                                                {"pack_version", "unified-research-20261111.1"},
                                                {"recognition_version", "recognition-2026.11"},
                                                {"suggested_components", list("CHARGING_FLEX")},
                                                {"technical_tokens", list("SENSOR_INDEX")}});
}

// The program's environment with its home and data folder in `scratch`.
test_support::Environment environment_in(const test_support::ScratchDir& scratch) {
    fs::create_directories(scratch / "home");
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", (scratch / "home").string()},
            {"VKR_BRIDGE_PORT", "0"},
            {"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string()}};
}

class FeedbackJournalRoad : public ::testing::Test {
protected:
    // Thousands of appends, each a committed transaction: on a folder in memory each takes
    // a millisecond or two, on a disk ten.
    test_support::ScratchDir scratch{fs::is_directory("/dev/shm") ? "/dev/shm" : ""};
    Program program{{}, environment_in(scratch)};
    PageSession page{program};
    std::size_t appended = 0;

    ~FeedbackJournalRoad() override { program.terminate(); }

    std::string feedback(std::string_view action, std::string_view data) {
        return page.invoke("repair_feedback_action",
                           R"({"action":")" + std::string(action) + R"(","data":)" + std::string(data) + "}");
    }

    // Appends events of one new session, their lists' entries `length` bytes long, until
    // the records of the journal take more than `pack_bytes` as the export writes them. From
    // a few page clients at once, as the journal's own work is one call at a time anyway.
    void append_until(std::size_t pack_bytes, std::size_t session, std::size_t length, std::size_t& records_bytes) {
        const std::string context = context_text(session, length);
        const auto event_text = [&](std::size_t n) {
            return R"({"component":"CHARGING_FLEX","context":)" + context + R"(,"event_id":")" + uuid_text('b', n) +
                   R"(","operation":"REPLACED","outcome":"RESOLVED","reported_at":"2026-12-04T00:44:15.334Z"})";
        };
        // Each event's record is as long as its text here, and a comma divides them.
        const std::size_t record_bytes = event_text(0).size() + 1;
        const std::size_t first = appended;
        const std::size_t count = (pack_bytes - records_bytes) / record_bytes + 1;
        std::atomic<std::size_t> next{first};
        std::atomic<bool> refused{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&] {
                for (std::size_t n; !refused && (n = next++) < first + count;) {
                    const std::string reply = feedback("append", R"({"event":)" + event_text(n) + R"(,"note":""})");
                    if (reply != R"({"ok":true,"value":{"inserted":true}})") {
                        ADD_FAILURE() << "event " << n << ": " << reply.substr(0, 300);
                        refused = true;
                    }
                }
            });
        }
        for (std::thread& client : clients) client.join();
        if (refused) test_support::stop_test("an append was refused");
        appended += count;
        records_bytes += count * record_bytes;
    }

    // What the page does on "Export": the pack, then the same pack marked exported; then
    // the list shows every event with its export receipt. The pack's size.
    std::size_t export_mark_and_list() {
        const std::string exported = feedback("export", "{}");
        const std::string_view pack = value_text(exported);
        EXPECT_EQ(feedback("mark_exported", R"({"pack":)" + std::string(pack) + "}"),
                  R"({"ok":true,"value":{"exported":true,"received":false}})");
        const std::string list_reply = feedback("list", "{}");
        auto listed_read = json::json_value_from_str(value_text(list_reply));
        if (!listed_read || !listed_read->is_array()) test_support::stop_test("the list is no array");
        const json::Value& listed = *listed_read;
        EXPECT_EQ(listed.as_array().size(), appended);
        std::size_t receipted = 0;
        for (const json::Value& item : listed.as_array()) {
            receipted += item.get("delivery_status")->as_string() == "EXPORTED_RECEIPT_UNCONFIRMED" ? 1 : 0;
        }
        EXPECT_EQ(receipted, appended) << "events left unmarked";
        return pack.size();
    }
};

// A pack of some 5,800 typical-sized events passing 16 MiB, then, with 700 events of the
// longest lists after them, 24 MiB: each is marked exported whole. (Such packs read into
// about 2 to 3 times their size.)
TEST_F(FeedbackJournalRoad, AJournalOfThousandsOfEventsIsExportedAndMarkedExported) {
    std::size_t records_bytes = 0;
    append_until(16 * kMiB, 1, 26, records_bytes);
    EXPECT_GT(export_mark_and_list(), 16 * kMiB);
    append_until(24 * kMiB, 2, 120, records_bytes);
    EXPECT_GT(export_mark_and_list(), 24 * kMiB);
}

// A FIFO at the journal's name beside a store the program made: SQLite, asked whether the
// journal is hot, would open it and wait for a writer that never comes, and every data
// command would queue behind it. The start says the entry; the list is refused at once, and
// a command that needs no such store answers.
TEST(FeedbackStoreBesideAnOddEntry, AFifoAtItsJournalIsSaidAndRefusedAndNothingWaits) {
    test_support::ScratchDir scratch;
    const test_support::Environment environment = environment_in(scratch);
    const std::string list = R"({"action":"list","data":{}})";
    {
        Program first{{}, environment};
        PageSession page{first};
        EXPECT_EQ(page.invoke("repair_feedback_action", list), R"({"ok":true,"value":[]})");
        first.terminate();
    }
    const fs::path journal = scratch / "data" / "repair-feedback-v1.sqlite-journal";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);

    Program program{{}, environment};
    PageSession page{program};
    EXPECT_EQ(page.invoke("repair_feedback_action", list, std::chrono::seconds(30)), R"({"ok":false,"error":"FEEDBACK_DB"})");
    const std::string status = page.invoke("data_backup_action", R"({"action":"status","data":{}})", std::chrono::seconds(30));
    EXPECT_TRUE(status.starts_with(kOkValue)) << status;
    const Program::Ended ended = program.finish(std::chrono::seconds(1));
    EXPECT_NE(ended.err.find("repair-feedback-v1.sqlite-journal\" is a FIFO, not a regular file"), std::string::npos)
        << ended.err;
}

// The same FIFO made while the program runs, after the store was used: the list is refused,
// and standard error says so in one line naming the entry, however many times SQLite met it.
TEST(FeedbackStoreBesideAnOddEntry, AFifoMadeWhileRunningIsSaidInOneLineNamingIt) {
    test_support::ScratchDir scratch;
    const std::string list = R"({"action":"list","data":{}})";
    Program program{{}, environment_in(scratch)};
    PageSession page{program};
    EXPECT_EQ(page.invoke("repair_feedback_action", list), R"({"ok":true,"value":[]})");
    const fs::path journal = scratch / "data" / "repair-feedback-v1.sqlite-journal";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    EXPECT_EQ(page.invoke("repair_feedback_action", list, std::chrono::seconds(30)), R"({"ok":false,"error":"FEEDBACK_DB"})");
    const Program::Ended ended = program.finish(std::chrono::seconds(1));
    std::vector<std::string> naming;
    std::istringstream lines(ended.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("repair-feedback-v1.sqlite-journal") != std::string::npos) naming.push_back(line);
    }
    ASSERT_EQ(naming.size(), 1u) << ended.err;
    EXPECT_EQ(naming.front(),
              "Velkora Tessaro: the store \"repair-feedback-v1.sqlite\" was refused: \"repair-feedback-v1.sqlite-journal\" "
              "beside it is a FIFO, not a regular file of its own; it stays closed until that entry is moved away");
}

}  // namespace
}  // namespace vkr
