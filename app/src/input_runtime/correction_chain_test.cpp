// A session's correction chain: what one record covers, how records link, and that the
// read-back finds every record changed, removed or moved outside the program.
#include "input_runtime/correction_chain.h"

#include <gtest/gtest.h>

#include "base/stop_test_for_tests.h"
#include "input_runtime/input_fixtures_for_tests.h"
#include "input_runtime/input_store.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/record_read.h"
#include "shell/test_support.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

using test_support::parse;

// Gives each test its own store file and three ways to reach it: through the program's append,
// through raw SQL as another program would write, and through the read-back, reduced to its error
// code.
class CorrectionChain : public ::testing::Test {
protected:
    test_support::ScratchDir scratch;
    // One test points this at a new store for each case; the helpers below follow it.
    std::filesystem::path path = scratch / "dorer-inputs-v1.sqlite";

    json::Value append(std::string_view session, std::string_view body) {
        return ::vkr::test_support::value_or_stop(append_input_correction(path, session, parse(body)), "append");
    }
    // Opens the file directly instead of through open_input_store, so the test must have created
    // the store before. A failed assertion here leaves this helper, not the calling test.
    void run_outside(const std::string& sql) {
        auto connection = store::Connection::open(path.string()).value();
        ASSERT_TRUE(connection.exec(sql)) << sql;
    }
    // A chain that reads without error answers "read", so an unexpected success shows up plainly
    // in the failed comparison.
    std::string error_of(std::string_view session) {
        Result<json::Value> chain = read_correction_chain(path, session);
        return chain ? std::string("read") : chain.error().code;
    }
};

TEST_F(CorrectionChain, RecordsLinkToTheRecordBefore) {
    // The keys are given as note, n, but the digest expected below covers n, note: the order in
    // the caller's text does not count.
    const json::Value first = append("s1", R"({"note":"wrong polarity","n":1})");
    EXPECT_EQ(*first.get("previous_sha256"), json::Value(""));
    EXPECT_EQ(*first.get("sha256"), json::Value(text::sha256_hex(R"(:{"n":1,"note":"wrong polarity"})")));
    // Lies between the two s1 records in the table; the second s1 record must still link to the
    // first, not to this one.
    append("s2", R"({"other":true})");
    const json::Value second = append("s1", R"({"note":"again"})");
    EXPECT_EQ(*second.get("previous_sha256"), *first.get("sha256"));
    EXPECT_EQ(*second.get("sha256"),
              json::Value(text::sha256_hex(first.get("sha256")->as_string() + R"(:{"note":"again"})")));

    const json::Value chain = *read_correction_chain(path, "s1");
    EXPECT_EQ(chain, json::Value(json::Object{{"bundle", nullptr},
                                              {"corrections", json::Array{first, second}},
                                              {"manual_review_required", true}}));
    // A session nobody wrote to has an empty chain and no review, not an error.
    EXPECT_EQ(*read_correction_chain(path, "s9"),
              parse(R"({"bundle":null,"corrections":[],"manual_review_required":false})"));
}

// Each case is a lone record that parses as JSON but breaks one condition of verify_chain.
TEST_F(CorrectionChain, TamperedChainsAreFound) {
    struct Case {
        std::string_view name;
        std::string sql;
    };
    // Builds a quoted SQL literal without escaping, so the parts must not contain a single quote.
    const auto payload = [](std::string_view previous, std::string_view body, std::string_view digest) {
        return "'{\"body\":" + std::string(body) + ",\"previous_sha256\":\"" + std::string(previous) +
               "\",\"sha256\":\"" + std::string(digest) + "\"}'";
    };
    // The right digest for {"n":1} as a first record, reused below so that just one thing is wrong
    // in each case that uses it.
    const std::string good_digest = text::sha256_hex(":{\"n\":1}");
    // In the second case the digest does fit its own previous digest, so what refuses it is the
    // rule that a chain starts from the empty text. In the last, the absent body is hashed as
    // null, which does not give good_digest.
    const Case cases[] = {
        {"body changed", "INSERT INTO input_corrections(session_id,payload) VALUES('t'," +
                             payload("", "{\"n\":2}", good_digest) + ")"},
        {"first record with a previous digest",
         "INSERT INTO input_corrections(session_id,payload) VALUES('t'," +
             payload(good_digest, "{\"n\":1}", text::sha256_hex(good_digest + ":{\"n\":1}")) + ")"},
        {"digest not a text", "INSERT INTO input_corrections(session_id,payload) VALUES('t',"
                              "'{\"body\":{\"n\":1},\"previous_sha256\":\"\",\"sha256\":1}')"},
        {"body missing", "INSERT INTO input_corrections(session_id,payload) VALUES('t',"
                         "'{\"previous_sha256\":\"\",\"sha256\":\"" + good_digest + "\"}')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store each time: every case writes to session 't', and a record left by an earlier
        // case would fail the later ones for the wrong reason.
        test_support::ScratchDir dir;
        path = dir / "inputs.sqlite";
        ASSERT_TRUE(open_input_store(path));
        run_outside(c.sql);
        EXPECT_EQ(error_of("t"), "INPUT_AUDIT_HASH_MISMATCH");
    }
}

TEST_F(CorrectionChain, SwappedOrderAndUnreadableRecordsAreFound) {
    const json::Value first = append("s1", R"({"n":1})");
    const json::Value second = append("s1", R"({"n":2})");
    // The same two records stored in the other order.
    test_support::ScratchDir dir;
    const std::filesystem::path swapped = dir / "swapped.sqlite";
    {
        auto connection = open_input_store(swapped).value();
        auto insert = connection.prepare("INSERT INTO input_corrections(session_id,payload) VALUES('s1',?)").value();
        // Both records are genuine, but the one read first now names the other's digest where the
        // reader expects "".
        for (const json::Value* record : {&second, &first}) {
            ASSERT_TRUE(insert.bind_text(1, json::compact_json_text(*record)));
            ASSERT_TRUE(insert.run());
            // Lets the same prepared statement be bound and run for the second record.
            insert.reset();
        }
    }
    const Result<json::Value> read = read_correction_chain(swapped, "s1");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, "INPUT_AUDIT_HASH_MISMATCH");

    // Fails in parsing, before verify_chain runs, hence the storage code and not the hash
    // mismatch.
    run_outside("INSERT INTO input_corrections(session_id,payload) VALUES('s1','{')");
    EXPECT_EQ(error_of("s1"), "INPUT_STORAGE_ERROR");
    // An unreadable latest record stops the next append too; nothing is added.
    EXPECT_EQ(append_input_correction(path, "s1", parse("{}")).error().code, "INPUT_STORAGE_ERROR");
    // The two appended records and the broken one; a fourth would mean the refused append had
    // written.
    EXPECT_EQ(store::Connection::open(path.string())->query_int64("SELECT count(*) FROM input_corrections").value(), 3);
}

TEST_F(CorrectionChain, LatestRecordWithoutADigestBreaksTheNextLink) {
    ASSERT_TRUE(open_input_store(path));
    run_outside("INSERT INTO input_corrections(session_id,payload) VALUES('s1','{\"body\":null}')");
    // Succeeds, because latest_digest answers "" for a record without a digest.
    const json::Value next = append("s1", R"({"n":1})");
    EXPECT_EQ(*next.get("previous_sha256"), json::Value(""));
    // The read-back already stops at the first record, which has no previous_sha256.
    EXPECT_EQ(error_of("s1"), "INPUT_AUDIT_HASH_MISMATCH");
}

TEST_F(CorrectionChain, LinkedBundleIsReadWithItsChecks) {
    const json::Value bundle =
        *write_input_bundle(path, shell::read_record<Draft>(fixtures::draft({})).value(),
                            recognition_db::PackSource::compiled_in_only());
    const std::string id = bundle.get("id")->as_string();
    run_outside("INSERT INTO input_links VALUES('s1','" + id + "')");
    EXPECT_EQ(*read_correction_chain(path, "s1")->get("bundle"), bundle);

    // An id under which no bundle was stored: the bundle's own code comes through, not
    // INPUT_STORAGE_ERROR.
    run_outside("INSERT INTO input_links VALUES('s2','" + std::string(64, '0') + "')");
    EXPECT_EQ(error_of("s2"), "INPUT_BUNDLE_NOT_FOUND");
}

}  // namespace
}  // namespace vkr::input
