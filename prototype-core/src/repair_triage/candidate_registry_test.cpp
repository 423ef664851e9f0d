/*
 * Tests what the registry loader accepts and which of its two codes it answers otherwise. Texts
 * are built either by editing the shipped registry or by joining pieces with registry() and
 * candidate(), and outcome() reduces a load to one word. The reading tests cover the form of the
 * text, the policy tests mostly texts that read well but break a rule. A text must be readable
 * before it can be answered with TRIAGE_POLICY, so each policy row has to stay well formed.
 */
#include "repair_triage/candidate_registry.h"

#include <string>

#include <gtest/gtest.h>

namespace vkr::repair_triage {
namespace {

// Compared byte for byte with the embedded text and also the base for edited texts, so a change to
// the registry data has to be repeated here.
constexpr std::string_view kShipped =
    R"({"schema_version":1,"purpose":"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","reader_gate_a":"NOT_ACCEPTED","sources":[],"candidates":[]})";

// A registry with one candidate; `candidate` and `sources` replace the defaults.
std::string registry(std::string_view candidate_members, std::string_view sources = R"([{"id":"S1","url":"https://example.org/a","status":"BODY_READ","scope":"x"}])",
                     std::string_view extra_candidates = "") {
    // The first candidate's members arrive without braces, which are added here.
    // `extra_candidates` goes in as it stands, so it must bring its own leading comma and braces,
    // as in ",{...}".
    return std::string(R"({"schema_version":1,"purpose":"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION",)") +
           R"("reader_gate_a":"NOT_ACCEPTED","sources":)" + std::string(sources) + R"(,"candidates":[{)" +
           std::string(candidate_members) + "}" + std::string(extra_candidates) + "]}";
}

// Gives a candidate's members without the surrounding braces, so a caller can append further
// members. image_asset_id is left out, which the reader allows for this optional field.
std::string candidate(std::string_view overrides = "", std::string_view id = "C1") {
    std::string members = std::string(R"("id":")") + std::string(id) +
                          R"(","component_id":"X","version":"1","model":"iPhone12,1","kind":"SMC_S_MASK",)"
                          R"("trigger":"64","title_vi":"v","title_en":"e","source_ids":["S1"],"case_ids":[],)"
                          R"("approved_test_ids":[],"limitations":[])";
    // Status and gate come last so a case can replace them or leave them out.
    if (overrides.empty()) return members + R"(,"status":"CANDIDATE","gate_b":"NOT_ACCEPTED")";
    // Overrides stand in for the status and gate pair as a whole. Passing the status alone leaves
    // gate_b missing, and the text is then refused with TRIAGE_SCHEMA.
    return members + "," + std::string(overrides);
}
// For rows that keep the pair valid and add a further member behind it.
constexpr std::string_view kInPolicy = R"("status":"CANDIDATE","gate_b":"NOT_ACCEPTED")";

std::string outcome(std::string_view text) {
    const Result<Catalog> loaded = load_candidate_registry(text);
    return loaded ? "OK" : loaded.error().code;
}

TEST(CandidateRegistry, TheShippedRegistryIsExactlyTheEmptyResearchRegistry) {
    EXPECT_EQ(CANDIDATE_REGISTRY_JSON, kShipped);
    const Catalog catalog = load_candidate_registry().value();
    EXPECT_EQ(catalog.schema_version, 1u);
    EXPECT_TRUE(catalog.sources.empty());
    EXPECT_TRUE(catalog.candidates.empty());
}

// Separates texts that cannot be read from those that are merely out of policy. Schema version
// 4294967295 still fits 32 bits, so it is read and fails the policy, while 4294967296 does not fit
// and fails the reading. 1.0 and 1e0 equal 1 but are refused as well, because the field takes a
// plain whole number.
TEST(CandidateRegistry, ReadingRules) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const std::string shipped(kShipped);
    // Replaces the first occurrence of `from`, which must be present: otherwise find gives npos
    // and replace throws. ":1," first occurs at the schema version.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string text = shipped;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The keyed and the positional form may be mixed between levels: a positional source inside a
    // keyed catalog is read. At the top level five values pass, while four or six are refused.
    const std::vector<Case> cases = {
        {with(R"("sources":[],"candidates":[])", R"("candidates":[],"sources":[])"), "OK"},
        {shipped + " \t\r\n", "OK"},
        {shipped + " x", "TRIAGE_SCHEMA"},
        {with(":1,", ":2,"), "TRIAGE_POLICY"},
        {with(":1,", ":4294967295,"), "TRIAGE_POLICY"},
        {with(":1,", ":4294967296,"), "TRIAGE_SCHEMA"},
        {with(":1,", ":1.0,"), "TRIAGE_SCHEMA"},
        {with(":1,", ":1e0,"), "TRIAGE_SCHEMA"},
        {with(":1,", ":-1,"), "TRIAGE_SCHEMA"},
        {with(":1,", R"(:"1",)"), "TRIAGE_SCHEMA"},
        {with(R"("candidates":[])", R"("candidates":[],"extra":0)"), "TRIAGE_SCHEMA"},
        {with(R"("sources":[],)", R"("sources":[],"sources":[],)"), "TRIAGE_SCHEMA"},
        {with(R"("sources":[],)", ""), "TRIAGE_SCHEMA"},
        {with(R"("purpose")", R"("Purpose")"), "TRIAGE_SCHEMA"},
        {R"([1,"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","NOT_ACCEPTED",[],[]])", "OK"},
        {R"([1,"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","NOT_ACCEPTED",[]])", "TRIAGE_SCHEMA"},
        {R"([1,"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","NOT_ACCEPTED",[],[],[]])", "TRIAGE_SCHEMA"},
        {"null", "TRIAGE_SCHEMA"},
        {registry(candidate()), "OK"},
        {registry(candidate() + R"(,"image_asset_id":null)"), "OK"},
        {registry(candidate() + R"(,"extra":1)"), "TRIAGE_SCHEMA"},
        {registry(candidate() + R"(,"id":"again")"), "TRIAGE_SCHEMA"},
        {registry(candidate(R"("status":"CANDIDATE")")), "TRIAGE_SCHEMA"},
        {registry(candidate(std::string(kInPolicy) + R"(,"trigger2":"")")), "TRIAGE_SCHEMA"},
        {registry(candidate(), R"([{"id":"S1","url":"https://a","status":"BODY_READ"}])"), "TRIAGE_SCHEMA"},
        {registry(candidate(), R"([["S1","https://a","BODY_READ","scope"]])"), "OK"},
        {registry(candidate(), R"([{"id":"S1","url":"https://a","status":"BODY_READ","scope":"x","more":1}])"),
         "TRIAGE_SCHEMA"},
        {registry(candidate(R"("status":null,"gate_b":"NOT_ACCEPTED")")), "TRIAGE_SCHEMA"},
    };
    for (const Case& c : cases) {
        // The rows have no label, so the text itself names the one that failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(CandidateRegistry, PositionalCandidateNeedsAllFifteenValues) {
    const std::string fifteen =
        R"(["C1","X","1","iPhone12,1","SMC_S_MASK","64","v","e","CANDIDATE","NOT_ACCEPTED",["S1"],[],[],null,[]])";
    // Lacks the null for image_asset_id. The keyed form may leave that member out, but the
    // positional form needs a value in its place, or the later values would shift.
    const std::string fourteen =
        R"(["C1","X","1","iPhone12,1","SMC_S_MASK","64","v","e","CANDIDATE","NOT_ACCEPTED",["S1"],[],[],[]])";
    const std::string sources = R"([{"id":"S1","url":"https://a","status":"BODY_READ","scope":"x"}])";
    // Puts one positional candidate into a positional catalog whose source is in the keyed form.
    auto wrap = [&](const std::string& element) {
        return R"([1,"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","NOT_ACCEPTED",)" + sources + ",[" + element + "]]";
    };
    EXPECT_EQ(outcome(wrap(fifteen)), "OK");
    EXPECT_EQ(outcome(wrap(fourteen)), "TRIAGE_SCHEMA");
}

TEST(CandidateRegistry, PolicyChecks) {
    // One qualifying source without array brackets, so rows can join it with others.
    const std::string https = R"({"id":"S1","url":"https://a","status":"BODY_READ","scope":"x"})";
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {"in policy", registry(candidate()), "OK"},
        {"image id string", registry(candidate() + R"(,"image_asset_id":"")"), "TRIAGE_POLICY"},
        {"lower-case status", registry(candidate(R"("status":"candidate","gate_b":"NOT_ACCEPTED")")), "TRIAGE_POLICY"},
        {"gate accepted", registry(candidate(R"("status":"CANDIDATE","gate_b":"ACCEPTED")")), "TRIAGE_POLICY"},
        {"duplicate ids", registry(candidate(), "[" + https + "]", ",{" + candidate() + "}"), "TRIAGE_POLICY"},
        {"two ids", registry(candidate(), "[" + https + "]", ",{" + candidate("", "C2") + "}"), "OK"},
        {"no sources in catalog", registry(candidate(), "[]"), "TRIAGE_POLICY"},
        {"plain http", registry(candidate(), R"([{"id":"S1","url":"http://a","status":"BODY_READ","scope":"x"}])"),
         "TRIAGE_POLICY"},
        {"upper-case scheme",
         registry(candidate(), R"([{"id":"S1","url":"HTTPS://a","status":"BODY_READ","scope":"x"}])"), "TRIAGE_POLICY"},
        {"bare scheme", registry(candidate(), R"([{"id":"S1","url":"https://","status":"BODY_READ","scope":"x"}])"),
         "OK"},
        {"not read", registry(candidate(), R"([{"id":"S1","url":"https://a","status":"LISTED","scope":"x"}])"),
         "TRIAGE_POLICY"},
        {"a later source with the id qualifies",
         registry(candidate(), R"([{"id":"S1","url":"http://a","status":"BODY_READ","scope":"x"},)" + https + "]"), "OK"},
        {"uncited sources are free",
         registry(candidate(), "[" + https + R"(,{"id":"S9","url":"ftp:","status":"?","scope":""}])"), "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
    }
    // No cited source, and a cited id that no source has.
    for (std::string_view cited : {"[]", R"(["S2"])", R"(["S1","S2"])"}) {
        std::string text = registry(candidate());
        // 6 is the length of ["S1"], which occurs first in source_ids because the sources hold the
        // id in an object. The list with S1 and S2 shows that one qualifying source does not make
        // up for an unknown one.
        text.replace(text.find(R"(["S1"])"), 6, cited);
        EXPECT_EQ(outcome(text), "TRIAGE_POLICY") << cited;
    }
    std::string case_ids_not_texts = registry(candidate());
    // 13 is the length of the replaced member. A number in a list of texts already fails the
    // reading, so the policy is not reached.
    case_ids_not_texts.replace(case_ids_not_texts.find(R"("case_ids":[])"), 13, R"("case_ids":[1])");
    EXPECT_EQ(outcome(case_ids_not_texts), "TRIAGE_SCHEMA");
    for (std::string_view list : {R"("case_ids":[])", R"("approved_test_ids":[])"}) {
        std::string linked = registry(candidate());
        // Drops the closing bracket and puts an entry in its place, so "case_ids":[] becomes
        // "case_ids":["T1"].
        const std::string replacement = std::string(list.substr(0, list.size() - 1)) + R"("T1"])";
        linked.replace(linked.find(list), list.size(), replacement);
        EXPECT_EQ(outcome(linked), "TRIAGE_POLICY") << list;
    }
}

}  // namespace
}  // namespace vkr::repair_triage
