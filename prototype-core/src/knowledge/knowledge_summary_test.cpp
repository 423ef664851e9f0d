/*
 * Checks the batch summary from end to end on small made-up logs, and the statistics directly on
 * records filled in by hand. The first way shows that repeats, order and grouping work together;
 * the second gives exact control over which fields are missing. The last test covers the limits at
 * their exact edges and the codes of inputs that are refused.
 */
#include "knowledge/knowledge_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"

namespace vkr::knowledge {
namespace {

// Builds a log of two JSON objects, a header line and a body after the line break. An empty key or
// timestamp leaves the field out altogether, which is how the tests get ungrouped and undated
// records.
std::string ips(std::string_view key, std::string_view timestamp, std::string_view incident,
                std::string_view product = "iPhone14,2") {
    std::string header = R"({"bug_type":"210","incident_id":")" + std::string(incident) + "\"";
    if (!timestamp.empty()) header += R"(,"timestamp":")" + std::string(timestamp) + "\"";
    std::string body = R"({"product":")" + std::string(product) + "\"";
    if (!key.empty()) body += R"(,"crashReporterKey":")" + std::string(key) + "\"";
    return header + "}\n" + body + R"(,"panicString":"panic(cpu 0 caller 1): x"})";
}

std::string compact(const json::Value& value) {
    std::string out;
    json::write_json_compact(value, out);
    return out;
}

// copy.ips has the same text as late.ips and is the one duplicate; early.ips shares their incident
// but differs in its time, so it stays. Sorted by time the names run 02:00, 03:00, 03:05, 03:10,
// 04:05, and then the undated one.
TEST(KnowledgeSummary, DropsRepeatsOrdersInTimeAndGroupsByDevice) {
    const std::vector<LogInput> inputs = {
        {"late.ips", ips("k1", "2024-05-01T03:10:00Z", "I1")},
        {"undated.ips", ips("k1", "", "I2")},
        {"early.ips", ips("k1", "2024-05-01T03:00:00Z", "I1")},
        {"copy.ips", ips("k1", "2024-05-01T03:10:00Z", "I1")},
        {"other.ips", ips("k2", "2024-05-01T03:05:00Z", "I3")},
        {"other-later.ips", ips("k2", "2024-05-01T04:05:00Z", "I4", "iPhone15,2")},
        {"nokey.ips", ips("", "2024-05-01T02:00:00Z", "I5")},
    };
    auto summary = knowledge_summary(inputs);
    ASSERT_TRUE(summary) << summary.error().code;
    EXPECT_EQ(*summary->get("duplicate_artifacts"), json::Value(1));
    EXPECT_EQ(*summary->get("ungrouped_artifacts"), json::Value(1));
    EXPECT_EQ(*summary->get("official_rule_count"), json::Value(0));
    EXPECT_EQ(*summary->get("repair_verified_cases_added"), json::Value(0));
    EXPECT_EQ(*summary->get("schema_version"), json::Value(1));
    std::vector<std::string> order;
    for (const json::Value& o : summary->get("observations")->as_array()) order.push_back(o.get("filename")->as_string());
    EXPECT_EQ(order, (std::vector<std::string>{"nokey.ips", "early.ips", "other.ips", "late.ips", "other-later.ips",
                                               "undated.ips"}));
    const json::Array& groups = summary->get("device_groups")->as_array();
    ASSERT_EQ(groups.size(), 2u);
    // Only the order of the keys is checked, not their text. The loop below therefore tells the
    // groups apart by their number of records.
    EXPECT_LT(groups[0].get("device_group_key")->as_string(), groups[1].get("device_group_key")->as_string());
    // k1 (three records) has one undated record, k2 (two) two models: no elapsed time either way.
    for (const json::Value& g : groups) {
        const bool is_k1 = *g.get("artifact_count") == json::Value(3);
        EXPECT_EQ(*g.get("same_model_consistent"), json::Value(is_k1)) << compact(g);
        // Both groups come to 2 by different ways: k1 has I1 twice and I2 once, k2 has I3 and I4.
        EXPECT_EQ(*g.get("distinct_incident_ids"), json::Value(2)) << compact(g);
        EXPECT_EQ(*g.get("elapsed_seconds"), json::Value()) << compact(g);
        EXPECT_EQ(*g.get("frequency_per_hour"), json::Value());
        EXPECT_EQ(*g.get("warning"), json::Value("OBSERVATIONS_ARE_NOT_ALL_RESTART_EVENTS"));
    }
}

TEST(IncidentRecurrenceStats, CountsDistinctValuesAndElapsedTime) {
    recognition_db::ArtifactRecord a, b, c;
    a.incident_id = "X";
    b.incident_id = std::nullopt;
    c.incident_id = "X";
    a.device_identifier = "iPhone14,2";
    c.device_identifier = "iPhone14,2";
    a.timestamp_epoch = 100;
    b.timestamp_epoch = 400;
    c.timestamp_epoch = 100;
    // The pointers refer to a, b and c themselves, so the later changes to b take effect without
    // building the list again.
    const ArtifactRefs refs = {&a, &b, &c};
    EXPECT_EQ(collect_artifact_incident_ids(refs), (std::vector<std::string_view>{"X", "X"}));
    // Two of the three records carry an incident, both X, so one is distinct. The record without a
    // device does not spoil the single model, and 400 - 100 gives the 300 seconds.
    EXPECT_EQ(compact(incident_recurrence_stats("g", refs)),
              R"({"artifact_count":3,"device_group_key":"g","distinct_incident_ids":1,"elapsed_seconds":300,)"
              R"("frequency_per_hour":null,"same_model_consistent":true,"warning":"OBSERVATIONS_ARE_NOT_ALL_RESTART_EVENTS"})");
    // A second model is enough to drop the elapsed time, although the times are unchanged.
    b.device_identifier = "iPhone15,2";
    const json::Value two_models = incident_recurrence_stats("g", refs);
    EXPECT_EQ(*two_models.get("same_model_consistent"), json::Value(false));
    EXPECT_EQ(*two_models.get("elapsed_seconds"), json::Value());
    // Taking the device away again leaves the single distinct time as the sole reason for the null
    // that follows.
    b.device_identifier.reset();
    b.timestamp_epoch = 100;  // one distinct time only
    EXPECT_EQ(*incident_recurrence_stats("g", refs).get("elapsed_seconds"), json::Value());
    EXPECT_TRUE(collect_artifact_epochs({}).empty());
    // One of the four yields a term. The others hold a null under the key, lack the key, or are a
    // plain string rather than an object.
    const json::Value terms[] = {json::Value(json::Object{{"term", json::Value("SMC")}}),
                                 json::Value(json::Object{{"term", json::Value()}}),
                                 json::Value(json::Object{{"kind", json::Value("x")}}), json::Value("term")};
    EXPECT_EQ(collect_terms(terms), std::vector<std::string>{"SMC"});
}

TEST(KnowledgeSummary, BatchLimitsAndFailingInputs) {
    struct Case {
        std::string name;
        std::vector<LogInput> inputs;
        std::string code;  // empty: answered
    };
    // 32 texts of 524,288 bytes make 16,777,216, exactly the limit, and are answered; one more
    // byte is refused. The last two cases put the bad input second, so a good first input does not
    // save the batch. Their codes come from the analysis of the single log, as the summary itself
    // answers BATCH_LIMIT alone.
    const Case cases[] = {
        {"empty list", {}, "BATCH_LIMIT"},
        {"33 inputs", std::vector<LogInput>(33, LogInput{"a", "x"}), "BATCH_LIMIT"},
        {"32 inputs, 16 MiB in all", std::vector<LogInput>(32, LogInput{"a", std::string(524'288, 'a')}), ""},
        {"one byte over 16 MiB",
         [] {
             std::vector<LogInput> v(32, LogInput{"a", std::string(524'288, 'a')});
             v.back().raw_text += 'a';
             return v;
         }(),
         "BATCH_LIMIT"},
        {"an empty text anywhere", {{"a", "x"}, {"b", ""}}, "EMPTY_LOG"},
        {"a long name", {{"a", "x"}, {std::string(257, 'n'), "y"}}, "INPUT_LIMIT"},
    };
    for (const Case& c : cases) {
        auto summary = knowledge_summary(c.inputs);
        if (c.code.empty()) {
            EXPECT_TRUE(summary) << c.name;
        } else {
            // The assertion must come first, because the error may be read only when there is no
            // answer.
            ASSERT_FALSE(summary) << c.name;
            EXPECT_EQ(summary.error().code, c.code) << c.name;
        }
    }
    // Two identical texts under other names keep the first name; the call after a refusal works.
    auto twins = knowledge_summary(std::vector<LogInput>{{"first", "same"}, {"second", "same"}});
    ASSERT_TRUE(twins);
    EXPECT_EQ(*twins->get("duplicate_artifacts"), json::Value(1));
    EXPECT_EQ(twins->get("observations")->as_array().at(0).get("filename")->as_string(), "first");
    // The dropped twin is not counted here: two inputs without a device key give 1, since grouping
    // sees just the records that were kept.
    EXPECT_EQ(*twins->get("ungrouped_artifacts"), json::Value(1));
    EXPECT_TRUE(twins->get("device_groups")->as_array().empty());
}

}  // namespace
}  // namespace vkr::knowledge
