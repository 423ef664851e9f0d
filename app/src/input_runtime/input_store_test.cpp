// The input store: its schema, the rules a draft keeps before it is stored (one row per
// code, in the order they are checked), the bundle it makes, and the checks every read
// makes against a row altered outside the program.
#include "input_runtime/input_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "input_runtime/input_fixtures_for_tests.h"
#include "input_runtime/limits.h"
#include "json/reader.h"
#include "shell/record_read.h"
#include "shell/test_support.h"
#include "store/failure.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

using test_support::parse;
using test_support::text_at;
namespace fx = fixtures;
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();

// The spec takes the road of a real request, through JSON and the record reader. A spec that does
// not read as a Draft stops the test here, so the refusals tested below come from
// write_input_bundle and not from the reader.
Draft draft_of(const fx::DraftSpec& spec) { return shell::read_record<Draft>(fx::draft(spec)).value(); }

// Each test gets a new fixture object, hence its own folder and a store file that does not exist
// until something opens it. The helpers open separate connections and look at the file directly,
// without the checks of the code under test.
class InputStore : public ::testing::Test {
protected:
    // Declared before `path`, which is initialised from it.
    test_support::ScratchDir scratch;
    std::filesystem::path path = scratch / "dorer-inputs-v1.sqlite";

    std::int64_t bundle_rows() {
        // A draft refused before the store is opened leaves no file. That counts as no rows, and
        // the check keeps this helper from creating a database without tables.
        if (!std::filesystem::exists(path)) return 0;
        return store::Connection::open(path.string()).value().query_int64("SELECT count(*) FROM input_bundles").value();
    }
    Result<json::Value> save(const fx::DraftSpec& spec) { return write_input_bundle(path, draft_of(spec), kPacks); }
    // Runs SQL on the file as another program would.
    void run_outside(const std::string& sql) {
        auto connection = store::Connection::open(path.string()).value();
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(connection.exec(sql)) << sql;
    }
    // Returns the row's text as stored, past the digest checks of read_input_bundle, so tests can
    // compare the exact bytes. It uses EXPECT because ASSERT needs a function that returns void.
    std::string stored_payload(std::string_view id) {
        auto connection = store::Connection::open(path.string()).value();
        auto select = connection.prepare("SELECT payload FROM input_bundles WHERE id=?").value();
        EXPECT_TRUE(select.bind_text(1, id));
        EXPECT_TRUE(select.step().value());
        return select.column_text(0).value();
    }
};

TEST_F(InputStore, SchemaIsOneBatchOfTablesAndAppendOnlyTriggers) {
    // The length stands guard over the schema's text. CREATE ... IF NOT EXISTS leaves existing
    // tables and triggers as they are, so a changed statement would not reach stores already made.
    EXPECT_EQ(kInputStoreSchema.size(), 1063u);
    auto connection = open_input_store(path).value();
    EXPECT_EQ(connection.pragma_text("journal_mode").value(), "wal");
    // No stamps of ours: the file name's version is the store's version.
    EXPECT_EQ(connection.application_id().value(), 0);
    EXPECT_EQ(connection.user_version().value(), 0);
    // Row triggers fire once for each row touched, so on an empty table the statements below would
    // succeed without testing anything. `seq` is left out, as SQLite fills an INTEGER PRIMARY KEY
    // by itself.
    ASSERT_TRUE(connection.exec("INSERT INTO input_bundles VALUES('a','{}');"
                                "INSERT INTO input_links VALUES('s','a');"
                                "INSERT INTO input_corrections(session_id,payload) VALUES('s','{}');"));
    for (const char* sql : {"UPDATE input_bundles SET payload='x'", "DELETE FROM input_bundles",
                            "UPDATE input_links SET bundle_id='b'", "DELETE FROM input_links",
                            "UPDATE input_corrections SET payload='x'", "DELETE FROM input_corrections"}) {
        auto changed = connection.exec(sql);
        ASSERT_FALSE(changed) << sql;
        // The text given to RAISE shows that the trigger refused the statement, and not some other
        // failure.
        EXPECT_EQ(store::sqlite_failure(changed.error())->message, "append_only") << sql;
    }
    // Opening again re-declares everything without effect.
    EXPECT_TRUE(open_input_store(path));
    EXPECT_EQ(bundle_rows(), 1);
}

// Bundle ids and payload digests are hashes of this text, so a number written in another form
// would turn stored bundles into mismatches. Integers stay integers from -9223372036854775808 to
// 18446744073709551615; one step outside, the value becomes a double. A double keeps a mark of its
// kind, as in 7.0 against 7. The exponent form begins at 1e16 for large values and is in use at
// 1e-6 for small ones, while 1e15 and 1e-5 are still written out. -0 becomes -0.0, since an
// integer has no negative zero.
TEST(CanonicalJsonText, NumbersKeepTheFormTheyWereReadIn) {
    struct Case {
        const char* read;
        const char* written;
    } cases[] = {
        {"7", "7"},
        {"-7", "-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1e2", "100.0"},
        {"0.10", "0.1"},
        {"7.0", "7.0"},
        {"1", "1"},
        {"1.0", "1.0"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e+16"},
        {"1.5e16", "1.5e+16"},
        {"0.5", "0.5"},
        {"1e-5", "0.00001"},
        {"1.25e-5", "0.0000125"},
        {"1e-6", "1e-6"},
        {"1.5e-7", "1.5e-7"},
        {"-0", "-0.0"},
        {"-0.0", "-0.0"},
        {"0.0", "0.0"},
        {"0e5", "0.0"},
        {"-2.5", "-2.5"},
        {"0.1e1", "1.0"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
    };
    // The second expectation is what every read rests on: checked_bundle hashes the text of the
    // parsed payload. 1e2 is stored as 100.0, and if that came back as anything but 100.0, an
    // untouched row would be refused.
    for (const Case& c : cases) {
        const std::string written = json::compact_json_text(parse(c.read));
        EXPECT_EQ(written, c.written) << c.read;
        // What is written reads back to the same text.
        EXPECT_EQ(json::compact_json_text(parse(written)), written) << c.read;
    }
    // Keys in byte order, a key that is a prefix of another first; only the quotation mark,
    // the reverse solidus and controls are escaped.
    EXPECT_EQ(json::compact_json_text(parse(R"({ "ab": 1, "a": "\/\u007f\u00e9\"\\\b\u0001", "B": [ ] })")),
              "{\"B\":[],\"a\":\"/\x7f\xC3\xA9\\\"\\\\\\b\\u0001\",\"ab\":1}");
}

// Several rows break more than one rule at once, so the code that comes back also shows which
// check runs first. A null code marks a draft that must be stored.
TEST_F(InputStore, DraftRulesInTheOrderTheyAreChecked) {
    // Exactly at the limit for a text, so one more character is one byte over.
    const std::string two_mib(kMaxTextBytes, 'x');
    const std::string gif = "GIF89a....";
    // `image` and `paste` start from a draft that is accepted as it stands and change a copy of
    // it, so a refusal can only come from what the row changes.
    auto image = [](auto change) {
        fx::DraftSpec spec = fx::image_draft();
        change(spec);
        return spec;
    };
    auto paste = [](auto change) {
        fx::DraftSpec spec;
        change(spec);
        return spec;
    };
    struct Case {
        const char* what;
        fx::DraftSpec spec;
        const char* code;
    };
    const Case cases[] = {
        // 1: method, text sizes, counts
        {"method in lower case", paste([](auto& d) { d.method = "paste"; }), "INPUT_LIMIT"},
        {"corrected text one byte over", paste([&](auto& d) { d.corrected_text = two_mib + "y"; }), "INPUT_LIMIT"},
        {"original text one byte over", paste([&](auto& d) { d.original_text = two_mib + "y"; }), "INPUT_LIMIT"},
        {"seven artifacts", image([](auto& d) {
             d.artifacts.clear();
             // Seven different images, so that no duplicate is involved. The two OCR results no
             // longer match their number either, yet the count limit answers first.
             for (int i = 0; i < 7; ++i) d.artifacts.push_back(fx::artifact("s.png", fx::png_bytes(std::to_string(i))));
         }),
         "INPUT_LIMIT"},
        {"seven OCR results", image([](auto& d) { d.ocr.assign(7, fx::ocr_result("x")); }), "INPUT_LIMIT"},
        // 2: a text to analyse, whatever the artifacts
        {"only spaces and line breaks", image([](auto& d) {
             // The last three bytes are U+2003, an em space, so blank text is judged by Unicode
             // white space and not by ASCII alone.
             d.corrected_text = " \n\t\r\n\xE2\x80\x83";
             // These artifacts are no valid images and are duplicates as well; NO_DORER shows that
             // the text is judged before them.
             d.artifacts = {fx::artifact("a.gif", "GIF"), fx::artifact("a.gif", "GIF")};
         }),
         "NO_DORER"},
        // 3: the OCR review, and no OCR for texts
        {"not reviewed, nor confirmed", image([](auto& d) {
             // With both flags off, the missing review is reported ahead of the missing
             // confirmation.
             d.reviewed = false;
             d.same_case_confirmed = false;
         }),
         "OCR_REVIEW_REQUIRED"},
        {"one OCR result for two screenshots", image([](auto& d) { d.ocr.pop_back(); }), "OCR_REVIEW_REQUIRED"},
        {"no screenshots", image([](auto& d) {
             // Both lists are empty and so equal in length; comparing the counts alone would let
             // this draft through.
             d.artifacts.clear();
             d.ocr.clear();
         }),
         "OCR_REVIEW_REQUIRED"},
        {"pasted text with an OCR result", paste([](auto& d) { d.ocr = {fx::ocr_result("x")}; }), "INPUT_SOURCE_MISMATCH"},
        {"a file with an OCR result", paste([](auto& d) {
             d.method = "FILE";
             // A null value still counts as an OCR result: the rule goes by the number of entries,
             // not by what they hold.
             d.ocr = {json::Value()};
         }),
         "INPUT_SOURCE_MISMATCH"},
        // 4: the same case
        {"two screenshots, not confirmed", image([](auto& d) { d.same_case_confirmed = false; }),
         "SAME_CASE_CONFIRMATION_REQUIRED"},
        // 5: each artifact
        {"name of 257 bytes", image([](auto& d) { d.artifacts[1].as_object()["name"] = std::string(257, 'n'); }),
         "INPUT_LIMIT"},
        {"Base64 over its length, checked before decoding", image([](auto& d) {
             // The exclamation mark is not in the Base64 alphabet. Had decoding come first, the
             // answer would be INPUT_ENCODING.
             d.artifacts[1].as_object()["base64"] = std::string(kMaxFileBase64Bytes + 1, '!');
         }),
         "INPUT_LIMIT"},
        {"Base64 without padding", image([](auto& d) { d.artifacts[1].as_object()["base64"] = "iVBORw0KGgo"; }),
         "INPUT_ENCODING"},
        {"Base64 with white space", image([](auto& d) { d.artifacts[1].as_object()["base64"] = "iVBO Rw0K"; }),
         "INPUT_ENCODING"},
        {"Base64 with trailing bits", image([](auto& d) { d.artifacts[1].as_object()["base64"] = "iVBORw0KGgp="; }),
         "INPUT_ENCODING"},
        {"decoded total over 20 MiB", image([](auto& d) {
             // Each file has 7 MiB and 9 bytes, well under the 10 MiB for one file, but three of
             // them pass 21 MiB, so only the total can refuse them.
             const std::string seven_mib(7 * 1024 * 1024, 'p');
             d.artifacts = {fx::artifact("1.png", fx::png_bytes("1" + seven_mib)), fx::artifact("2.png", fx::png_bytes("2" + seven_mib)),
                            fx::artifact("3.png", fx::png_bytes("3" + seven_mib))};
             // One result for each screenshot, or the review rule would answer before the sizes
             // are looked at.
             d.ocr.assign(3, fx::ocr_result("x"));
         }),
         "INPUT_LIMIT"},
        {"screenshot one byte over 10 MiB", image([](auto& d) {
             // The signature adds 8 bytes to the limit less 7, which makes one byte too many. The
             // accepted case further down subtracts 8 and lands on the limit itself.
             d.artifacts[1] = fx::artifact("big.png", fx::png_bytes(std::string(kMaxFileBytes - 7, 'p')));
         }),
         "INPUT_LIMIT"},
        {"file one byte over 2 MiB", paste([&](auto& d) {
             // A text file is held to the 2 MiB of a text, though it is far below the 10 MiB a
             // screenshot may have.
             d.method = "FILE";
             d.artifacts = {fx::artifact("r.ips", two_mib + "y", "text/plain")};
         }),
         "INPUT_LIMIT"},
        {"a GIF screenshot", image([&](auto& d) { d.artifacts[1] = fx::artifact("a.gif", gif, "image/gif"); }), "IMAGE_INVALID"},
        {"seven bytes of a PNG signature", image([](auto& d) {
             // Name and MIME type still say PNG, but the signature has eight bytes and one is
             // missing: the content decides.
             d.artifacts[1] = fx::artifact("a.png", fx::kPngSignature.substr(0, 7));
         }),
         "IMAGE_INVALID"},
        {"the same bytes under two names", image([](auto& d) {
             // The fixture's first screenshot is top.png with these same bytes, so duplicates are
             // found by content whatever their names.
             d.artifacts[1] = fx::artifact("copy.png", fx::png_bytes("top"));
         }),
         "DUPLICATE_INPUT"},
        // 6: one device across the OCR texts
        {"OCR texts naming two models", image([](auto& d) { d.ocr[1] = fx::ocr_result("Product: iPhone12,1"); }),
         "MULTIPLE_DEVICE_CONFLICT"},
        // Accepted
        {"the screenshots of one report", fx::image_draft(), nullptr},
        {"an OCR text naming no model", image([](auto& d) { d.ocr[1] = fx::ocr_result("Debugger message"); }), nullptr},
        {"an OCR result without a text", image([](auto& d) { d.ocr[1] = json::Value(42); }), nullptr},
        {"pasted text of exactly 2 MiB", paste([&](auto& d) { d.corrected_text = d.original_text = "panic" + two_mib.substr(5); }),
         nullptr},
        {"a PNG file of 2 MiB", paste([&](auto& d) {
             // Eight bytes are cut off and the signature puts eight back, which gives exactly 2
             // MiB.
             d.method = "FILE";
             d.artifacts = {fx::artifact("shot.png", fx::png_bytes(two_mib.substr(8)))};
         }),
         nullptr},
        {"a screenshot of exactly 10 MiB", image([](auto& d) {
             d.artifacts[1] = fx::artifact("big.png", fx::png_bytes(std::string(kMaxFileBytes - 8, 'p')));
         }),
         nullptr},
    };
    // Counts the accepted drafts. They all differ from one another, so each must add one row; two
    // equal ones would share an id and a row.
    std::int64_t stored = 0;
    for (const Case& c : cases) {
        auto bundle = save(c.spec);
        if (c.code) {
            ASSERT_FALSE(bundle) << c.what;
            EXPECT_EQ(bundle.error().code, c.code) << c.what;
        } else {
            ASSERT_TRUE(bundle) << c.what << ": " << bundle.error().code;
            ++stored;
        }
        EXPECT_EQ(bundle_rows(), stored) << c.what << ": a refused draft stores nothing";
    }
}

TEST_F(InputStore, TheBundleCarriesTheDraftItsDigestsAndItsClassification) {
    fx::DraftSpec spec;
    spec.method = "FILE";
    spec.artifacts = {fx::artifact("report.ips", fx::kFullReport, "text/plain")};
    const json::Value bundle = save(spec).value();

    const json::Value* draft = bundle.get("draft");
    ASSERT_NE(draft, nullptr);
    // text_at answers JSON text, hence the quotation marks around the expected strings; a member
    // that is not there reads as <absent>.
    EXPECT_EQ(text_at(bundle, {"id"}), '"' + text::sha256_hex(json::compact_json_text(*draft)) + '"');
    // The fixture gives no rotation. The stored draft has the 0 all the same, so it is part of
    // what the id covers.
    EXPECT_EQ(text_at(*draft, {"artifacts"}),
              R"([{"base64":")" + text::base64_encode(fx::kFullReport) + R"(","mime":"text/plain","name":"report.ips","rotation":0}])");
    // The summary's size and hash are those of the decoded file, not of its Base64 text.
    EXPECT_EQ(text_at(bundle, {"artifacts"}), R"([{"bytes":)" + std::to_string(fx::kFullReport.size()) +
                                                  R"(,"mime":"text/plain","name":"report.ips","sha256":")" +
                                                  text::sha256_hex(fx::kFullReport) + R"("}])");
    EXPECT_EQ(text_at(bundle, {"schema_version"}), "1");
    EXPECT_EQ(text_at(bundle, {"verified"}), "false");
    EXPECT_EQ(text_at(bundle, {"uploaded"}), "false");
    EXPECT_EQ(text_at(bundle, {"validation", "classification"}), R"("FULL_LOG")");
    EXPECT_EQ(text_at(bundle, {"validation", "source_type"}), R"("RAW_DORER_LOG")");
    EXPECT_EQ(text_at(bundle, {"validation", "data_state"}), "<absent>");

    // The digest is worked out again the way a reader has to do it: over the whole object, id
    // included, without the digest itself.
    json::Value without = bundle;
    without.as_object().erase("payload_sha256");
    EXPECT_EQ(text_at(bundle, {"payload_sha256"}), '"' + text::sha256_hex(json::compact_json_text(without)) + '"');
    // Stored as its canonical text, and read back exactly.
    const std::string id(bundle.get("id")->as_string());
    EXPECT_EQ(stored_payload(id), json::compact_json_text(bundle));
    EXPECT_EQ(read_input_bundle(path, id).value(), bundle);
}

TEST_F(InputStore, OnlyAnEditBeyondLineEndsMakesTheTextTheTechniciansOwn) {
    const std::string lf(fx::kFullReport);
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string edited = lf;
    // Overwrites the first character of the match, so 0x12 becomes 1x12. The length and the
    // report's structure stay the same, and only the wording differs.
    edited[edited.find("0x12")] = '1';
    struct Case {
        std::string original;
        std::string corrected;
        const char* source_type;
        const char* data_state;
    } cases[] = {
        {crlf, lf, R"("RAW_DORER_LOG")", "<absent>"},
        {lf, crlf, R"("RAW_DORER_LOG")", "<absent>"},
        {lf, edited, R"("USER_INTERPRETATION")", R"("USER_CORRECTED_TEXT")"},
    };
    for (const Case& c : cases) {
        const json::Value bundle = save({.original_text = c.original, .corrected_text = c.corrected}).value();
        EXPECT_EQ(text_at(bundle, {"validation", "source_type"}), c.source_type);
        EXPECT_EQ(text_at(bundle, {"validation", "data_state"}), c.data_state);
        // An edit changes who the text is attributed to, not what kind of log it is.
        EXPECT_EQ(text_at(bundle, {"validation", "classification"}), R"("FULL_LOG")");
    }
}

TEST_F(InputStore, SavingTheSameDraftAgainAnswersTheSameBundleAndKeepsOneRow) {
    const json::Value first = save(fx::image_draft()).value();
    const std::string payload = stored_payload(first.get("id")->as_string());
    const json::Value second = save(fx::image_draft()).value();
    // The second bundle is built anew rather than read from the row. The two are equal because
    // nothing in a bundle depends on the time or on chance.
    EXPECT_EQ(first, second);
    EXPECT_EQ(bundle_rows(), 1);
    EXPECT_EQ(stored_payload(first.get("id")->as_string()), payload);
    // One flag more is another draft.
    fx::DraftSpec other = fx::image_draft();
    // The fixture's artifact has no rotation and is stored with 0, so 1 changes the draft's text
    // and with it the id.
    other.artifacts[0].as_object()["rotation"] = 1;
    EXPECT_NE(save(other).value().get("id")->as_string(), first.get("id")->as_string());
    EXPECT_EQ(bundle_rows(), 2);
}

TEST_F(InputStore, OcrNumbersAreStoredInCanonicalFormAndReadBackChecked) {
    fx::DraftSpec spec = fx::image_draft();
    // The extra member shows that an OCR result is stored whole, including parts no rule looks at,
    // and that its numbers take their canonical form on the way.
    spec.ocr[1] = parse(R"({"raw_text":"Product: iPhone10,6","numbers":[1e2,0.10,7,-0,1e16,1.5e-7]})");
    const json::Value bundle = save(spec).value();
    const std::string id(bundle.get("id")->as_string());
    EXPECT_NE(stored_payload(id).find(R"("numbers":[100.0,0.1,7,-0.0,1e+16,1.5e-7])"), std::string::npos);
    const json::Value read = read_input_bundle(path, id).value();
    // Compared as text, because -0.0 and 0.0 are equal as numbers but not as the text that is
    // hashed.
    EXPECT_EQ(json::compact_json_text(read), json::compact_json_text(bundle));
}

TEST_F(InputStore, ReadsProveTheRowIsTheOneWritten) {
    const json::Value bundle = save(fx::image_draft()).value();
    const std::string id(bundle.get("id")->as_string());
    const std::string payload = stored_payload(id);
    auto set_payload = [&](const std::string& text) {
        auto connection = store::Connection::open(path.string()).value();
        // Has to be dropped before every change: each read opens the store with the schema, which
        // puts the trigger back.
        ASSERT_TRUE(connection.exec("DROP TRIGGER IF EXISTS input_no_update"));
        auto update = connection.prepare("UPDATE input_bundles SET payload=? WHERE id=?").value();
        ASSERT_TRUE(update.bind_all(text, id));
        ASSERT_TRUE(update.run());
    };
    auto replaced = [&](std::string_view from, std::string_view to) {
        // Starts from the untouched payload each time, so the cases do not build on one another.
        std::string text = payload;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // A draft changed with a digest made to match it still differs from the id.
    json::Value forged = bundle;
    forged.as_object()["draft"].as_object()["reviewed"] = false;
    forged.as_object().erase("payload_sha256");
    // The right side of an assignment is evaluated first since C++17, so the hash is taken before
    // operator[] adds the member. The payload digest and the id member then agree, and only the
    // hash of the draft gives the change away.
    forged.as_object()["payload_sha256"] = text::sha256_hex(json::compact_json_text(forged));
    json::Value unhashed = bundle;
    unhashed.as_object().erase("payload_sha256");

    // The payload without its closing brace fails in the parser and is a storage error. The empty
    // array parses but has no digest, so it is a mismatch.
    struct Case {
        const char* what;
        std::string payload;
        const char* code;  // nullptr: read as stored
    } cases[] = {
        {"a flag changed", replaced(R"("uploaded":false)", R"("uploaded":true)"), "INPUT_BUNDLE_HASH_MISMATCH"},
        {"a character of the text changed", replaced("0x12", "0x13"), "INPUT_BUNDLE_HASH_MISMATCH"},
        {"a number changed", replaced(R"("schema_version":1)", R"("schema_version":2)"), "INPUT_BUNDLE_HASH_MISMATCH"},
        {"no payload digest", json::compact_json_text(unhashed), "INPUT_BUNDLE_HASH_MISMATCH"},
        {"a draft forged with its digest", json::compact_json_text(forged), "INPUT_BUNDLE_HASH_MISMATCH"},
        {"not JSON", payload.substr(0, payload.size() - 1), "INPUT_STORAGE_ERROR"},
        {"a JSON array", "[]", "INPUT_BUNDLE_HASH_MISMATCH"},
        // The digests cover the canonical text of what is parsed, not the stored bytes.
        {"white space between the tokens", "\n " + replaced(R"(,"verified":)", " ,\t\"verified\" : "), nullptr},
    };
    for (const Case& c : cases) {
        set_payload(c.payload);
        auto read = read_input_bundle(path, id);
        if (c.code) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error().code, c.code) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what << ": " << read.error().code;
            EXPECT_EQ(*read, bundle) << c.what;
        }
    }
    // A whole bundle stored under another id.
    run_outside("INSERT INTO input_bundles VALUES('" + std::string(64, 'a') + "','" + payload + "')");
    // Both digests inside this bundle are right; it fails because its own id is not the one asked
    // for.
    EXPECT_EQ(read_input_bundle(path, std::string(64, 'a')).error().code, "INPUT_BUNDLE_HASH_MISMATCH");
    EXPECT_EQ(read_input_bundle(path, std::string(64, 'b')).error().code, "INPUT_BUNDLE_NOT_FOUND");
    EXPECT_EQ(read_input_bundle(path, "").error().code, "INPUT_BUNDLE_NOT_FOUND");
}

TEST_F(InputStore, AStoreLockedPastTheTimeOutRefusesTheSaveAndTheNextSaveWorks) {
    // Creates the tables first, so that the second connection finds input_links.
    ASSERT_TRUE(open_input_store(path));
    auto other = store::Connection::open(path.string()).value();
    // BEGIN IMMEDIATE takes the write lock at once, and SQLite allows one writer at a time even in
    // WAL mode. The open transaction holds the lock until COMMIT.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; INSERT INTO input_links VALUES('s','b');"));
    // Waits 50 milliseconds for the lock instead of the store's five seconds.
    auto refused = write_input_bundle(path, draft_of({}), kPacks, std::chrono::milliseconds(50));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "INPUT_STORAGE_ERROR");
    ASSERT_TRUE(other.exec("COMMIT"));
    EXPECT_EQ(bundle_rows(), 0);
    // The refused save closed its connection on the way out, so nothing of it is left to block the
    // same draft now.
    EXPECT_TRUE(write_input_bundle(path, draft_of({}), kPacks, std::chrono::milliseconds(50)));
    EXPECT_EQ(bundle_rows(), 1);
}

TEST_F(InputStore, AFileThatIsNoDatabaseIsAStorageError) {
    // The temporary stream is flushed and closed at the end of this statement, before the store is
    // opened. The file needs some content, as SQLite takes an empty one for a new database.
    std::ofstream(path) << "not a database, just text that is long enough to be read as a header";
    EXPECT_EQ(save({}).error().code, "INPUT_STORAGE_ERROR");
    // The read fails at the opening, before it looks for the id, so the answer is not
    // INPUT_BUNDLE_NOT_FOUND.
    EXPECT_EQ(read_input_bundle(path, "x").error().code, "INPUT_STORAGE_ERROR");
}

}  // namespace
}  // namespace vkr::input
