// A text of several reports, through every command that reads a text, in the real program in
// owner mode: no reply names a phone of one of its reports (its model, model name, iOS
// version or build, incident or time), and no workflow of one phone is opened on it; the
// same phone's report alone is read and opened as ever.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "json/writer.h"
#include "program_for_tests.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::parse;
using test_support::text_at;

const std::filesystem::path kReports =
    std::filesystem::path(VKR_TEST_DATA_DIR).parent_path().parent_path() / "web/src/knowledge/fixtures/reports";

// What names a phone, as the texts below write them.
const std::vector<std::string_view> kTwoPhones = {
    "iPhone14,8", "iPhone 14 Plus", "18.2.1", "22C161", "0F7C2B94-61DA-4E38-9B05-C4A1E83D7F26", "2025-01-14 08:47",
    "iPhone13,2", "iPhone 12",      "17.6.1", "21G93",  "B38E5A10-7C2F-4D64-A9E1-05F6D2C8B473", "2025-01-13 21:0"};
const std::vector<std::string_view> kLegacyPhones = {
    "iPhone11,2", "iPhone XS", "14.4.2", "18D70", "3E9D1A57-0C84-4B2F-A6E1-D7205F9B3C48", "2021-04-12 08:12:44",
    "iPhone10,4", "iPhone 8",  "14.4.1", "18D61", "C6A20F3B-95E8-4D17-8B4C-1F0E7D2A6B93", "2021-04-11 19:30:02"};
// Two phones' reports in a chat's export, as a screenshot's engine read them.
const std::vector<std::string_view> kExportedPhones = {
    "iPhone16,1", "iPhone 15 Pro", "18.2.1", "22C161", "2C8A5E17", "2025-01-14 08:47",
    "iPhone14,8", "iPhone 14 Plus", "17.6.1", "21G93",  "B38E5A10", "2025-01-13 21:0"};
// An iPhone 16e's .ips and an iPhone 11 Pro's text report in a chat's export, as a screenshot's
// engine read them.
const std::vector<std::string_view> kExportedIpsAndText = {
    "iPhone17,5", "iPhone 16e",    "18.3.2", "22D82",  "7F3A2C91", "2025-04-02 09:0",
    "iPhone12,3", "iPhone 11 Pro", "14.8.1", "18H107", "2D9B4E61", "2025-04-01 22:41"};

struct Text {
    std::string_view name;
    std::string_view file;
    bool several;
    // What its reports name; for one report, the model its replies name.
    const std::vector<std::string_view>& phones;
};
const Text kTexts[] = {
    {"a Zalo chat of two phones' reports", "several-phones-zalo.txt", true, kTwoPhones},
    {"a mail with two phones' reports", "several-phones-mail.txt", true, kTwoPhones},
    {"the text of two phones' report screenshots", "several-phones-screens.ocr.txt", true, kTwoPhones},
    {"the text of a screenshot of a chat's export holding two phones' reports", "several-phones-slack-export.ocr.txt",
     true, kExportedPhones},
    {"the text of a screenshot of a chat's export holding an .ips and a text report of two phones",
     "several-phones-telegram-export.ocr.txt", true, kExportedIpsAndText},
    {"two text reports of two phones", "several-phones-legacy.txt", true, kLegacyPhones},
    // Above a text report's own header, a label line an intake form wrote is the form's.
    {"an intake form's time written as a report's above a text report", "several-legacy-form-time.txt", false,
     {"iPhone11,2"}},
    {"an intake form's own time above a text report", "watchdog-backboardd-14-8-iphone7-intake.txt", false,
     {"iPhone9,3"}},
    {"a report file", "smc-d73.ips", false, {"iPhone15,2"}},
};

// Each screenshot's text, as the photo road hands its OCR passes beside the joined text: a
// new screenshot starts at its status bar's clock.
json::Value screenshots_of(std::string_view text) {
    json::Array images;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        const std::string_view next = text.substr(at + 1, 5);
        if (at + 1 > from + 1 && next.size() == 5 && next[1] == ':' && next.substr(4) == "\n") {
            images.emplace_back(json::Object{{"layout_text", text.substr(from, at - from)}});
            from = at + 1;
        }
    }
    images.emplace_back(json::Object{{"layout_text", text.substr(from)}});
    return json::Value(std::move(images));
}

// Where a reply names one of `phones`.
void find_phones(const json::Value& value, const std::vector<std::string_view>& phones, const std::string& where,
                 std::vector<std::string>& found) {
    if (const json::Object* object = value.if_object()) {
        for (const json::Member& member : *object) find_phones(member.value, phones, where + "." + member.key.str(), found);
    } else if (const json::Array* list = value.if_array()) {
        for (size_t i = 0; i < list->size(); ++i) find_phones((*list)[i], phones, where + "[" + std::to_string(i) + "]", found);
    } else if (const json::String* text = value.if_string()) {
        for (std::string_view phone : phones) {
            if (text->str().find(phone) != std::string::npos) found.push_back(where + ": " + std::string(phone));
        }
    }
}

class SeveralReportsReplies : public ::testing::Test {
protected:
    test_support::Sandbox box;
    test_support::Program program{{}, [this] {
        test_support::Environment env = box.env(box.data_dir.string());
        env["VKR_OWNER_MODE"] = "1";
        return env;
    }()};
    test_support::PageSession page{program};

    ~SeveralReportsReplies() override { program.terminate(); }

    json::Value call(std::string_view command, const json::Value& args) {
        return parse(page.invoke(command, json::compact_json_text(args)));
    }
    json::Value action(std::string_view command, std::string_view name, json::Value data) {
        return call(command, json::Object{{"action", name}, {"data", std::move(data)}});
    }
    json::Value fast_preview(std::string_view text, std::string_view source_type) {
        return call("fast_action", json::Object{{"action", "fast_preview"},
                                                {"data", json::Object{{"raw_text", text},
                                                                      {"source_type", source_type},
                                                                      {"symptom", "RESTART"},
                                                                      {"danger", false}}},
                                                {"adminToken", json::Value()}});
    }
    json::Value workflow(std::string_view name, json::Value data) {
        return call("prototype_dispatch", json::Object{{"request", json::Object{{"action", name}, {"data", std::move(data)}}}});
    }
};

TEST_F(SeveralReportsReplies, NameNoPhoneAndOpenNoWorkflow) {
    size_t opened = 0;
    for (const Text& row : kTexts) {
        SCOPED_TRACE(row.name);
        const std::string text = read_file_bytes((kReports / row.file).string()).value();
        const std::pair<std::string_view, json::Value> replies[] = {
            {"pasted", call("analyze_dorer_local", json::Object{{"rawText", text}, {"sourceFilename", json::Value()}})},
            {"opened", call("analyze_dorer_local", json::Object{{"rawText", text}, {"sourceFilename", row.file}})},
            {"photo's text", action("input_action", "parse_ocr", json::Object{{"text", text}, {"ocr", json::Array{}}})},
            {"photo's passes",
             action("input_action", "parse_ocr", json::Object{{"text", text}, {"ocr", screenshots_of(text)}})},
            {"checked pasted", action("input_action", "validate", json::Object{{"text", text}, {"method", "PASTE"}})},
            {"checked from a photo", action("input_action", "validate", json::Object{{"text", text}, {"method", "IMAGE"}})},
            {"quick check", fast_preview(text, "RAW_DORER_LOG")},
            {"quick check of a photo's text", fast_preview(text, "USER_INTERPRETATION")},
        };
        for (const auto& [road, reply] : replies) {
            SCOPED_TRACE(road);
            ASSERT_EQ(text_at(reply, {"ok"}), "true") << text_at(reply, {"error"});
            std::vector<std::string> found;
            find_phones(reply, row.phones, "", found);
            if (row.several) {
                EXPECT_TRUE(found.empty()) << found.size() << " places, the first " << found.front();
            } else {
                EXPECT_FALSE(found.empty());
            }
        }

        // The workflow confirms one report's phone; whatever model is typed, such a text has none.
        const json::Value created = workflow("workflow_create", json::Object{{"source_text", text},
                                                                             {"source_type", "RAW_DORER_LOG"},
                                                                             {"model", row.phones.front()},
                                                                             {"identity_confirmed", true}});
        if (row.several) {
            EXPECT_EQ(text_at(created, {"error"}), R"("SINGLE_REPORT_REQUIRED")");
        } else {
            EXPECT_EQ(text_at(created, {"ok"}), "true") << text_at(created, {"error"});
            ++opened;
        }
        EXPECT_EQ(workflow("workflow_list", json::Object{}).get("value")->get("sessions")->as_array().size(), opened);
    }
}

}  // namespace
}  // namespace vkr
