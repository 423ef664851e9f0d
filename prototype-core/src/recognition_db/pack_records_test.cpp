/*
 * Checks the strict reading of manifests, sources and signatures from JSON text, without the
 * loader and its rules on values. Most tests feed in one text and look for a part of the error
 * message, which the readers return in the error's code. Others read one record in several forms,
 * such as shuffled keys or an array, and require equal results. The signature texts start from a
 * good fixture object with a member changed or removed, or are edited as text where an object
 * could not express the case.
 */
#include "recognition_db/pack_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/writer.h"
#include "recognition_db/pack_fixture_for_tests.h"

namespace vkr::recognition_db {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Has 64 characters, the length of a SHA-256 digest in hex.
constexpr std::string_view kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The braces are added last, so a test can append a further member to the list and still get a
// closed object.
std::string manifest_object(std::string_view members) { return "{" + std::string(members) + "}"; }

// Holds all six required members. The digests "a" and "b" are enough because the readers check the
// form of a value and not its content.
const std::string kManifestMembers =
    R"("schema_version":1,"pack_version":"p","purpose":"RECOGNITION_ONLY_NO_HARDWARE",)"
    R"("files":{"sources.json":"a","signatures.json":"b"},"hardware_mappings":0,"verified_repair_outcomes":0)";

// Turns a result into one text, so a failed expectation shows the actual error.
std::string outcome(const Result<Manifest>& read) { return read ? "read" : read.error().code; }

TEST(ManifestReader, RefusesUnknownRepeatedAndMissingKeysAndWrongNumbers) {
    struct Case {
        std::string text;
        std::string_view failure;  // empty: reads
    };
    // The numbers probe the 32-bit unsigned range: 4294967295 is the largest value and reads,
    // while 4294967296 and -1 are invalid values. A number written as 1.0 is of the wrong type
    // even though it is whole. In the array form five values are too few for the six fields, and a
    // seventh is met where the closing bracket should be.
    const Case cases[] = {
        {manifest_object(kManifestMembers), ""},
        {manifest_object(kManifestMembers + R"(,"Purpose":"x")"), "unknown field `Purpose`"},
        {manifest_object(kManifestMembers + R"(,"purpose":"x")"), "duplicate field `purpose`"},
        {R"({"purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "missing field `schema_version`"},
        {R"({"schema_version":1,"pack_version":"p","purpose":"R","files":{},"verified_repair_outcomes":0})",
         "missing field `hardware_mappings`"},
        {R"({"schema_version":1.0,"pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid type"},
        {R"({"schema_version":-1,"pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid value"},
        {R"({"schema_version":-0,"pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid"},
        {R"({"schema_version":4294967296,"pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid value"},
        {R"({"schema_version":4294967295,"pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         ""},
        {R"({"schema_version":"1","pack_version":"p","purpose":"R","files":{},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid type"},
        {R"({"schema_version":1,"pack_version":"p","purpose":"R","files":{"a":1},"hardware_mappings":0,"verified_repair_outcomes":0})",
         "invalid type"},
        {"\xEF\xBB\xBF" + manifest_object(kManifestMembers), "expected value"},
        {manifest_object(kManifestMembers) + " \n\t\r", ""},
        {manifest_object(kManifestMembers) + "{}", "trailing characters"},
        {R"([1,"p","R",{},0,0])", ""},
        {R"([1,"p","R",{},0])", "invalid length 5"},
        {R"([1,"p","R",{},0,0,0])", "trailing characters"},
        {R"("manifest")", "invalid type"},
    };
    for (const Case& c : cases) {
        const Result<Manifest> read = manifest_from_text(c.text);
        // An empty failure text has to be handled apart, since every string contains the empty one
        // and HasSubstr would then pass on any error.
        if (c.failure.empty()) {
            EXPECT_TRUE(read.has_value()) << c.text << " -> " << outcome(read);
        } else {
            EXPECT_THAT(outcome(read), HasSubstr(std::string(c.failure))) << c.text;
        }
    }
}

TEST(ManifestReader, KeyOrderAndArrayFormReadTheSameRecord) {
    // Names sources.json twice, so the three entries in the text leave two in the map.
    const std::string files = R"({"sources.json":")" + std::string(kDigest) + R"(","sources.json":"later","signatures.json":"s"})";
    const Result<Manifest> in_order = manifest_from_text(
        R"({"schema_version":1,"pack_version":"p","purpose":"u","files":)" + files +
        R"(,"hardware_mappings":0,"verified_repair_outcomes":2})");
    const Result<Manifest> shuffled = manifest_from_text(
        R"({"verified_repair_outcomes":2,"files":)" + files +
        R"(,"purpose":"u","hardware_mappings":0,"pack_version":"p","schema_version":1})");
    // Values go to fields by position: the 0 is hardware_mappings and the 2 is
    // verified_repair_outcomes.
    const Result<Manifest> positional = manifest_from_text(R"([1,"p","u",)" + files + R"(,0,2])");
    // All three must have been read before the loop takes their addresses.
    ASSERT_TRUE(in_order && shuffled && positional);
    for (const Manifest* m : {&*in_order, &*shuffled, &*positional}) {
        EXPECT_EQ(m->verified_repair_outcomes, 2u);
        EXPECT_EQ(m->files.size(), 2u);
        // A file named twice keeps its later digest.
        EXPECT_EQ(m->files.at("sources.json"), "later");
        // Manifest has no equality operator of its own, so the records are compared by their
        // written text.
        EXPECT_EQ(json::to_json_text(*m), json::to_json_text(*in_order));
    }
}

TEST(SourceReader, OptionalTextsMayBeAbsentOrNullButRequiredOnesMayNot) {
    // Leaves out the three optional texts and gives an empty scope, which is required but may be
    // empty.
    const Result<Sources> minimal = sources_from_text(
        R"({"schema_version":1,"sources":[{"id":"S","access_status":"BODY_READ","accessed_on":"2026-10-24",)"
        R"("evidence_level":"RAW_FACT","scope":"","rights":"R"}]})");
    ASSERT_TRUE(minimal) << minimal.error().code;
    const Source& source = minimal->sources.at(0);
    EXPECT_FALSE(source.url || source.artifact_sha256 || source.artifact_filename);
    // An empty text is kept as a value and does not turn into a missing one.
    EXPECT_EQ(source.scope, "");

    const Result<Sources> with_null_url = sources_from_text(
        R"({"schema_version":1,"sources":[{"id":"S","url":null,"access_status":"B","accessed_on":"d",)"
        R"("evidence_level":"E","scope":"x","rights":"R"}]})");
    ASSERT_TRUE(with_null_url);
    EXPECT_FALSE(with_null_url->sources[0].url);

    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    // The last row gives a source as an array of eight values and fails, because the array form
    // needs all nine. An optional text can be left out only in the object form; in an array its
    // place must hold null.
    const Case failures[] = {
        {R"({"schema_version":1,"sources":[{"id":"S","access_status":"B","accessed_on":"d","evidence_level":"E","rights":"R"}]})",
         "missing field `scope`"},
        {R"({"schema_version":1,"sources":[{"id":"S","url":5,"access_status":"B","accessed_on":"d","evidence_level":"E","scope":"","rights":"R"}]})",
         "invalid type: integer `5`"},
        {R"({"schema_version":1,"sources":[{"id":"S","ID":"T","access_status":"B","accessed_on":"d","evidence_level":"E","scope":"","rights":"R"}]})",
         "unknown field `ID`"},
        {R"({"schema_version":1,"sources":[],"source":[]})", "unknown field `source`"},
        {R"({"schema_version":1,"sources":[["S",null,"B","d","E","","R",null]]})", "invalid length 8"},
    };
    for (const Case& c : failures) {
        const Result<Sources> read = sources_from_text(c.text);
        // The error may be looked at only when the read failed, so a text that reads by mistake
        // ends the test here.
        ASSERT_FALSE(read) << c.text;
        EXPECT_THAT(read.error().code, HasSubstr(std::string(c.failure))) << c.text;
    }

    const Result<Sources> empty = sources_from_text(R"({"schema_version":1,"sources":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sources.empty());
    // Uses the array form on both levels, for the file and for the source inside it. The ninth
    // value lands in artifact_filename.
    const Result<Sources> positional = sources_from_text(R"([1,[["S",null,"B","d","E","","R",null,"f.ips"]]])");
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->sources[0].artifact_filename, "f.ips");
}

// One signature object built from the fixture's defaults with one member changed.
std::string signature_file_with(std::string_view key, json::Value value) {
    json::Value signature = test_support::signature_value("SIG-X", "x");
    // A key the signature already has gets the new value, and a new key such as "notes" is added,
    // so this serves both wrong values and unknown keys.
    signature.as_object().insert(std::string(key), std::move(value));
    return test_support::signatures_text({std::move(signature)});
}

// Erases the given keys from a good signature, so the missing ones are its only fault.
std::string signature_file_without(std::initializer_list<std::string_view> keys) {
    json::Value signature = test_support::signature_value("SIG-X", "x");
    for (std::string_view key : keys) signature.as_object().erase(key);
    return test_support::signatures_text({std::move(signature)});
}

// Returns "read" on success, which lets good and bad texts go through the same comparison.
std::string read_failure(std::string_view text) {
    const Result<Signatures> read = signatures_from_text(text);
    return read ? "read" : read.error().code;
}

TEST(SignatureReader, RefusesMistypedMissingUnknownAndRepeatedKeys) {
    struct Case {
        std::string text;
        std::string_view failure;
    };
    const std::string valid = test_support::signatures_text({test_support::signature_value("SIG-X", "x")});
    // With id and priority both missing, id is reported, as it is declared first. Null is refused
    // for a list, although it is accepted for an optional text. The cases that append to the valid
    // text show that nothing but blanks may follow the record.
    const Case cases[] = {
        {signature_file_without({"id", "priority"}), "missing field `id`"},
        {signature_file_without({"change_history"}), "missing field `change_history`"},
        {signature_file_with("notes", "n"), "unknown field `notes`"},
        {signature_file_with("priority", 4294967296ULL), "invalid value"},
        {signature_file_with("priority", -1), "invalid value"},
        {signature_file_with("priority", 90.0), "invalid type"},
        {signature_file_with("priority", "90"), "invalid type"},
        {signature_file_with("model_identifiers", nullptr), "invalid type: null"},
        {signature_file_with("model_identifiers", json::Array{5}), "invalid type: integer `5`"},
        {signature_file_with("technical_meaning", json::Object{{"vi", 1}}), "invalid type"},
        {signature_file_with("hardware_variant", 3), "invalid type"},
        // The key is refused before its value is read, even when both values are equal.
        {R"({"schema_version":1,"signatures":[{"id":"A","id":"A"}]})", "duplicate field `id`"},
        {R"({"schema_version":1,"signature":[]})", "unknown field `signature`"},
        {R"({"signatures":[]})", "missing field `schema_version`"},
        {R"({"schema_version":1})", "missing field `signatures`"},
        {valid + R"({"schema_version":1,"signatures":[]})", "trailing characters"},
        {valid + "}", "trailing characters"},
        {R"({"schema_version":1,"signatures":[],})", "trailing comma"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(read_failure(c.text), HasSubstr(std::string(c.failure))) << c.text;
    }
    EXPECT_EQ(read_failure(valid + " \r\n\t"), "read");
    // The largest 32-bit value reads although a pack with a priority above 1000 is refused; that
    // bound is not the reader's concern.
    EXPECT_EQ(read_failure(signature_file_with("priority", 4294967295ULL)), "read");
}

TEST(SignatureReader, OptionalTextsAndFreeFormListsReadAsGiven) {
    const Result<Signatures> absent = signatures_from_text(signature_file_without({"hardware_variant", "board_revision"}));
    const Result<Signatures> null = signatures_from_text(signature_file_with("board_revision", nullptr));
    ASSERT_TRUE(absent && null);
    // A key left out and a key given as null produce equal records.
    EXPECT_EQ(absent->signatures.at(0), null->signatures.at(0));
    EXPECT_FALSE(absent->signatures[0].hardware_variant || absent->signatures[0].board_revision);

    // A repeated language keeps its later text.
    std::string text = signature_file_with("technical_meaning", json::Object{{"en", "c"}});
    // The repeated key is put in by editing the text. The 10 is the length of {"en":"c"}, so the
    // search relies on the fixture writing no blanks.
    text.replace(text.find(R"({"en":"c"})"), 10, R"({"vi":"a","vi":"b","en":"c"})");
    const Result<Signatures> repeated = signatures_from_text(text);
    ASSERT_TRUE(repeated) << repeated.error().code;
    const auto& languages = repeated->signatures[0].technical_meaning;
    EXPECT_EQ(languages.size(), 2u);
    // The map sorts by language code, so "en" comes first although the text gives "vi" before it.
    EXPECT_EQ(languages.begin()->first, "en");
    EXPECT_EQ(languages.at("vi"), "b");

    // Neither list prescribes the kind of its elements. Nested objects, numbers, texts and null
    // must come back unchanged.
    const json::Value hypotheses = json::Array{json::Object{{"x", json::Array{1, 2}}}};
    const json::Value history = json::Array{1, "a", nullptr};
    const Result<Signatures> free_form = signatures_from_text(signature_file_with("hardware_hypotheses", hypotheses));
    const Result<Signatures> history_read = signatures_from_text(signature_file_with("change_history", history));
    ASSERT_TRUE(free_form && history_read);
    // The field is a vector of values, so it is wrapped into one JSON value before it is compared.
    EXPECT_EQ(json::Value(free_form->signatures[0].hardware_hypotheses), hypotheses);
    EXPECT_EQ(json::Value(history_read->signatures[0].change_history), history);

    const Result<Signatures> empty = signatures_from_text(R"({"schema_version":1,"signatures":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->signatures.empty());
}

// The array form: all 21 values in declared order, the optional texts included as null.
json::Array positional_signature(const json::Value& object) {
    json::Array values;
    // Takes the names from the record's own table, so the array follows the declared order if
    // fields are moved. The result of get is dereferenced unchecked: the object must hold every
    // key, with optional ones given as null.
    for (std::string_view name : json::record_table<Signature>.names) values.push_back(*object.get(name));
    return values;
}

TEST(SignatureReader, ArrayFormHoldsExactlyTwentyOneValues) {
    const json::Value object = test_support::signature_value("SIG-X", "x");
    json::Array positional = positional_signature(object);
    const Result<Signatures> from_object = signatures_from_text(test_support::signatures_text({object}));
    const Result<Signatures> from_array = signatures_from_text(test_support::signatures_text({positional}));
    ASSERT_TRUE(from_object && from_array) << read_failure(test_support::signatures_text({positional}));
    // Compares all fields, so a value that landed in the wrong place would show up as a
    // difference.
    EXPECT_EQ(from_object->signatures[0], from_array->signatures[0]);

    // Keeps the first 19 of the 21 values, so linked_case_ids and change_history are missing. The
    // error names the number of values found.
    json::Array short_array(positional.begin(), positional.begin() + 19);
    EXPECT_THAT(read_failure(test_support::signatures_text({short_array})), StartsWith("invalid length 19"));
    json::Array long_array = positional;
    // A 22nd value stands where the array should end, so it is reported as trailing characters and
    // not as a wrong length.
    long_array.emplace_back("extra");
    EXPECT_THAT(read_failure(test_support::signatures_text({long_array})), StartsWith("trailing characters"));
    EXPECT_THAT(read_failure(R"({"schema_version":1,"signatures":["SIG-X"]})"), HasSubstr("invalid type"));
}

TEST(SignatureReader, NestingBeyondTheLimitFailsInsideFreeFormLists) {
    // The file object, the list, the signature and its history already make four levels.
    const auto history_nested = [](std::size_t levels) {
        std::string text = signature_file_with("change_history", json::Array{});
        const std::string nested = std::string(levels, '[') + std::string(levels, ']');
        // The offset 17 is the length of "change_history": with its quotes and colon, and the 2
        // covers the empty brackets. The outer pair written back is the history list itself, so
        // the nested levels come on top of it.
        text.replace(text.find(R"("change_history":[])") + 17, 2, "[" + nested + "]");
        return text;
    };
    // With the four outer levels, 123 more make 127 and still read; 124 more make 128 and reach
    // the limit.
    EXPECT_EQ(read_failure(history_nested(123)), "read");
    EXPECT_THAT(read_failure(history_nested(124)), HasSubstr("recursion limit"));
}

}  // namespace
}  // namespace vkr::recognition_db
