/*
 * Checks `fast_intake` and `build_fast_start_request` through the JSON they produce, from
 * malformed input that ends the intake to the start request made from a finished preview. Most
 * tests take the fixture intake, change what they are about, build the preview against the small
 * fixture pack and read single keys of it. Two tests run tables of report shapes: one holds the
 * preview against `dorer::reader_analyze` on the same text, the other against the preview of the
 * report alone. The last tests feed a preview and the intake it came from into the start request,
 * which needs the two to belong together.
 */
#include "fast_diagnosis/fast_intake.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "base/stop_test_for_tests.h"
#include "diagnostic/session.h"
#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/report_extent_shapes_for_tests.h"
#include "reader_analysis/report_shapes_for_tests.h"
#include "text/sha256.h"

namespace vkr::fast {
namespace {

using diagnostic::Intake;
using diagnostic::SourceType;
using test_fixtures::intake;
using test_fixtures::ips_report;
using test_fixtures::parse;
using test_fixtures::small_pack;

const recognition_db::PackSource& packs() { return recognition_db::PackSource::compiled_in_only(); }

// For intakes that must be accepted: the result is unwrapped here, so callers read keys straight
// away. Tests that expect a refusal, or need another recognition source, call `fast_intake`
// themselves.
json::Value preview_of(const Intake& in, const FastKnowledge& pack = small_pack()) {
    return ::vkr::test_support::value_or_stop(fast_intake(pack, in, packs()), "fast_intake");
}

TEST(FastIntake, RefusesMalformedInputFirstFailureWins) {
    // `change` is a plain function pointer, so the lambdas in the table can capture nothing; each
    // one edits the fresh intake it is handed.
    struct Case {
        std::string_view name;
        void (*change)(Intake&);
        std::string_view code;  // empty: accepted
    };
    // The rows sit on both sides of each limit: a reference of 63 or 65 characters is refused and
    // one of 64 accepted, an override or revision of 128 bytes passes and one of 129 does not. The
    // symptom must match exactly, in case and without a trailing blank.
    const Case cases[] = {
        {"reference with an upper-case A", [](Intake& i) { i.input_bundle_ref = std::string(63, 'a') + "A"; },
         "INVALID_INPUT_REFERENCE"},
        {"reference of 63", [](Intake& i) { i.input_bundle_ref = std::string(63, 'a'); }, "INVALID_INPUT_REFERENCE"},
        {"reference of 65", [](Intake& i) { i.input_bundle_ref = std::string(65, 'a'); }, "INVALID_INPUT_REFERENCE"},
        {"reference before the text limit",
         [](Intake& i) {
             // Both fields are bad here, the reference by form and the text by one byte too many.
             // The expected code is the reference's, which pins that the reference is checked
             // before the text size.
             i.input_bundle_ref = "A";
             i.raw_text.assign(2'097'153, 'x');
         },
         "INVALID_INPUT_REFERENCE"},
        {"reference of 64 lower hex", [](Intake& i) { i.input_bundle_ref = std::string(64, 'f'); }, ""},
        {"text one byte over", [](Intake& i) { i.raw_text.assign(2'097'153, 'x'); }, "INVALID_FAST_INPUT"},
        {"override of 128", [](Intake& i) { i.model_override = std::string(128, 'x'); }, ""},
        {"override of 129", [](Intake& i) { i.model_override = std::string(129, 'x'); }, "INVALID_FAST_INPUT"},
        {"revision of 128", [](Intake& i) { i.revision = std::string(128, 'x'); }, ""},
        {"revision of 129", [](Intake& i) { i.revision = std::string(129, 'x'); }, "INVALID_FAST_INPUT"},
        {"symptom lower case", [](Intake& i) { i.symptom = "restart"; }, "INVALID_FAST_INPUT"},
        {"symptom with a blank", [](Intake& i) { i.symptom = "RESTART "; }, "INVALID_FAST_INPUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new intake for each row, so one row's change can't leak into the next.
        Intake in = intake();
        c.change(in);
        const Result<json::Value> preview = fast_intake(small_pack(), in, packs());
        if (c.code.empty()) {
            // gtest evaluates the streamed operand only when the check fails, so `error()` is not
            // read from a successful result.
            EXPECT_TRUE(preview) << preview.error().code;
        } else {
            // An ASSERT, because the next line reads `error()`, which a successful result doesn't
            // have. It leaves the whole test, so the rows after it are not run.
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error().code, c.code);
        }
    }
}

TEST(FastIntake, TextOfTheFullLimitIsAnalysed) {
    std::string text = ips_report();
    // Pads the report with blanks to exactly 2 MiB (2 * 1024 * 1024 = 2,097,152 bytes), one byte
    // less than the text refused in the table above. The report itself stays whole at the start,
    // so no code may appear in `missing`.
    text.resize(2'097'152, ' ');
    const json::Value preview = preview_of(intake(text));
    EXPECT_EQ(*preview.get("missing"), json::Value::empty_array());
}

TEST(FastIntake, MissingCodesInTableOrder) {
    // `missing` is JSON text that is parsed and compared as an array, so the order of the codes
    // counts as well as their presence.
    struct Case {
        std::string_view name;
        void (*change)(Intake&);
        std::string_view missing;
        std::string_view model;
    };
    // An override only blocks when it is non-empty and differs from the model in the report: the
    // empty one and the equal one both leave the list empty. The `model` column stays what the
    // report says, whatever the override.
    const Case cases[] = {
        {"clean report", [](Intake&) {}, "[]", "iPhone14,2"},
        {"empty text", [](Intake& i) { i.raw_text.clear(); }, R"(["RAW_LOG_REQUIRED","MODEL_NOT_IN_LOG"])", "UNKNOWN"},
        {"blanks only", [](Intake& i) { i.raw_text = " \n\t "; }, R"(["RAW_LOG_REQUIRED","MODEL_NOT_IN_LOG"])",
         "UNKNOWN"},
        {"no panic text", [](Intake& i) { i.raw_text = ips_report("iPhone14,2", ""); }, R"(["RAW_LOG_REQUIRED"])",
         "iPhone14,2"},
        {"another family", [](Intake& i) { i.raw_text = ips_report("iPad13,4"); }, R"(["UNSUPPORTED_DEVICE_FAMILY"])",
         "iPad13,4"},
        {"empty override", [](Intake& i) { i.model_override = ""; }, "[]", "iPhone14,2"},
        {"equal override", [](Intake& i) { i.model_override = "iPhone14,2"; }, "[]", "iPhone14,2"},
        {"other override", [](Intake& i) { i.model_override = "iPhone14,5"; }, R"(["MODEL_CONFIRMATION_MISMATCH"])",
         "iPhone14,2"},
        {"override without a model",
         [](Intake& i) {
             // With the text gone there is no model to confirm. The override does not fill the
             // gap: `model` stays "UNKNOWN", and the override counts as a mismatch on top of the
             // two codes for the empty text.
             i.raw_text.clear();
             i.model_override = "iPhone14,2";
         },
         R"(["RAW_LOG_REQUIRED","MODEL_NOT_IN_LOG","MODEL_CONFIRMATION_MISMATCH"])", "UNKNOWN"},
        {"danger", [](Intake& i) { i.danger = true; }, R"(["SAFETY_STOP"])", "iPhone14,2"},
        {"analyser output", [](Intake& i) { i.source_type = SourceType::ThirdPartyAnalyzerOutput; },
         R"(["SOURCE_IS_NOT_RAW_DORER"])", "iPhone14,2"},
        {"all that can hold together",
         [](Intake& i) {
             // MODEL_NOT_IN_LOG is left out on purpose: the unsupported family comes from a model
             // that was read, so the two codes exclude each other. The panic text is empty, which
             // brings RAW_LOG_REQUIRED while the model is still read.
             i.raw_text = ips_report("iPad13,4", "");
             i.model_override = "iPhone14,2";
             i.danger = true;
             i.source_type = SourceType::AuthorReportedDiagnosis;
         },
         R"(["UNSUPPORTED_DEVICE_FAMILY","RAW_LOG_REQUIRED","MODEL_CONFIRMATION_MISMATCH","SAFETY_STOP",)"
         R"("SOURCE_IS_NOT_RAW_DORER"])",
         "iPad13,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intake in = intake();
        c.change(in);
        const json::Value preview = preview_of(in);
        EXPECT_EQ(*preview.get("missing"), parse(c.missing));
        EXPECT_EQ(*preview.get("model"), json::Value(c.model));
        // A single code is enough to block: only the empty list gives the ready state and a first
        // test. That test is SYMPTOM_HISTORY because the fixture's symptom is RESTART; a blocked
        // preview keeps the key with null.
        const bool ready = c.missing == "[]";
        EXPECT_EQ(*preview.get("state"), json::Value(ready ? "READY_FOR_OBSERVATION" : "INSUFFICIENT_EVIDENCE"));
        EXPECT_EQ(*preview.get("next_test"), ready ? json::Value("SYMPTOM_HISTORY") : json::Value());
    }
}

// A cut report never starts the flow, but the preview shows what the reader read of it: its
// model and its panic text, marked as cut, instead of "not in the log".
TEST(FastIntake, ACutReportShowsWhatTheReaderReadAndStaysRefused) {
    std::string cut = ips_report();
    // Ends the text just before that word, which lies inside the panic string, so the report's
    // JSON is left unclosed. The fixture must contain the word: otherwise `find` returns `npos`
    // and `resize` throws.
    cut.resize(cut.find("thermalmonitord"));
    const json::Value preview = preview_of(intake(cut));
    // Only the raw log is missing. The model stood before the cut and was read, so
    // MODEL_NOT_IN_LOG must not appear.
    EXPECT_EQ(*preview.get("missing"), parse(R"(["RAW_LOG_REQUIRED"])"));
    EXPECT_EQ(*preview.get("model"), json::Value("iPhone14,2"));
    EXPECT_TRUE(preview.get("next_test")->is_null());
    EXPECT_EQ(*preview.get("parsed")->get("format"), json::Value("Unsupported"));
    const json::Value* fragment = preview.get("text_fragment");
    // Stops here on null, since the lines below dereference the fragment.
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(*fragment->get("dorer_string"),
              json::Value("panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from "));
    EXPECT_EQ(*fragment->get("dorer_family"), json::Value("watchdog"));
    EXPECT_EQ(*fragment->get("dorer_string_cut"), json::Value(true));

    // A whole report, and a text with no panic at all, carry no fragment.
    EXPECT_EQ(preview_of(intake()).get("text_fragment"), nullptr);
    // This text names a model but holds no panic, so there is nothing to show as a fragment.
    EXPECT_EQ(preview_of(intake("Hardware Model: iPhone14,2\n")).get("text_fragment"), nullptr);
}

// The compact text at a path of keys; "<absent>" where a key is missing.
std::string text_at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    // Once a key is missing, `at` stays null for the rest of the path, so deeper keys are not
    // looked up on a null pointer.
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    // "<absent>" is no compact JSON text: a string value would carry quotes and a null would read
    // `null`. A missing key therefore can't be mistaken for a value, and two missing keys compare
    // equal.
    return at ? json::compact_json_text(*at) : std::string("<absent>");
}

// Every shape of text around a report, on the quick fix's and the owner's preview, as a
// report's text and as a photo's: one report reads as the analyse page reads it (a quote
// followed by the whole report is the whole report, never a cut one), two read neither.
TEST(FastIntake, ShapesReadAsTheAnalysePageReadsThem) {
    const std::string several = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";
    for (const dorer::shapes::Shape& shape : dorer::shapes::shapes()) {
        // Computed once per shape, because the page reads the text alone and takes no source type.
        const json::Value page = dorer::reader_analyze(shape.text);
        for (const SourceType source : {SourceType::RawDorerLog, SourceType::UserInterpretation}) {
            SCOPED_TRACE(shape.name + (source == SourceType::RawDorerLog ? " (report)" : " (photo)"));
            Intake in = intake(shape.text);
            in.source_type = source;
            const json::Value preview = preview_of(in);
            // Both sides are booleans, so the warning must be there for shapes of several reports
            // and must be absent for the others.
            EXPECT_EQ(text_at(preview, {"parsed", "parse_warnings"}).find(several) != std::string::npos, shape.several);
            if (shape.several) {
                EXPECT_EQ(text_at(preview, {"parsed", "dorer_string"}), R"("")");
                EXPECT_EQ(text_at(preview, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
                EXPECT_NE(text_at(preview, {"missing"}).find("RAW_LOG_REQUIRED"), std::string::npos);
                EXPECT_EQ(preview.get("text_fragment"), nullptr);
                // No phone of one of the reports: a session saved from it names no model.
                EXPECT_EQ(text_at(preview, {"model"}), R"("UNKNOWN")");
                EXPECT_EQ(text_at(preview, {"device_info", "model_identifier"}), "null");
                // With several reports nothing is read from any of them, so the comparisons with
                // the page below don't apply.
                continue;
            }
            const bool page_reads_a_fragment =
                text_at(page, {"input_integrity"}) == R"("PARTIAL_OR_MALFORMED_TEXT_OBSERVATION")";
            // A whole report below a note is read whole here, where the page's strict reading of
            // the whole text gives up and reads it as a fragment.
            const bool preview_reads_whole = text_at(preview, {"parsed", "format"}) != R"("Unsupported")";
            // Skipped in one case only: a report's text that the page reads as a fragment and the
            // preview does not read whole. There the fragment comparison further down takes over.
            // A photo's text is compared in each case.
            if (source == SourceType::UserInterpretation || !page_reads_a_fragment || preview_reads_whole) {
                EXPECT_EQ(text_at(preview, {"recognition", "primary_family"}),
                          text_at(page, {"recognition", "primary_family"}));
                EXPECT_EQ(text_at(preview, {"device_info", "model_identifier"}),
                          text_at(page, {"device_info", "model_identifier"}));
            }
            // A report alone in its piece of a document is no cut report: no raw log is asked for.
            if (shape.whole && source == SourceType::RawDorerLog) {
                EXPECT_EQ(text_at(preview, {"missing"}).find("RAW_LOG_REQUIRED"), std::string::npos);
            }
            if (source == SourceType::RawDorerLog) {
                // Read whole where the page reads it whole; where the page reads a fragment and no
                // whole report stands in the text, the preview shows that fragment (and the flow
                // needs the whole report).
                if (!page_reads_a_fragment) {
                    // Left out where the page reads a fragment, since the preview may then have
                    // found a whole report below a note and rightly show another format.
                    EXPECT_EQ(text_at(preview, {"parsed", "format"}), text_at(page, {"format"}));
                }
                // One comparison covers both outcomes: the page's panic text where only a fragment
                // was read, or "<absent>" where the preview has no `text_fragment` at all.
                EXPECT_EQ(text_at(preview, {"text_fragment", "dorer_string"}),
                          page_reads_a_fragment && !preview_reads_whole ? text_at(page, {"dorer_string"}) : "<absent>");
            }
        }
    }
    // A forum post quoting the first line and the sensor line, then giving the whole file, is
    // the whole file.
    const dorer::shapes::Report& a = dorer::shapes::report_a();
    // The quoted lines repeat parts of the report that follows. They must count neither as a
    // second report nor as a cut one, so the whole file's format is expected and no fragment.
    const std::string post = "> " + dorer::shapes::first_line(a) + "\n> Missing sensor(s): mic2\n\n" + dorer::shapes::ips(a);
    const json::Value preview = preview_of(intake(post));
    EXPECT_EQ(text_at(preview, {"parsed", "format"}), R"("IpsTwoObject")");
    EXPECT_EQ(preview.get("text_fragment"), nullptr);
    EXPECT_EQ(text_at(preview, {"missing"}).find("RAW_LOG_REQUIRED"), std::string::npos);
}

// Every form of a report under a note, a heading, a fence or a quote, with a model, an iOS
// version or a build typed below it, on the owner's check as a report's text (where it reads a
// whole report) and as a photo's: it reads as the report alone reads there. Two phones' reports
// read neither, and name no phone.
TEST(FastIntake, AReportIsReadFromWhereItStartsToWhereItEnds) {
    const std::string several = "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED";
    // Previews of the reports alone, kept by file and source type. Many shapes can wrap the same
    // file, and each pair then needs only one preview; the source type belongs in the key because
    // it changes how the text is read.
    std::map<std::pair<std::string, SourceType>, json::Value> bare;
    for (const dorer::extent_shapes::Shape& shape : dorer::extent_shapes::shapes()) {
        for (const SourceType source : {SourceType::RawDorerLog, SourceType::UserInterpretation}) {
            SCOPED_TRACE(shape.name + (source == SourceType::RawDorerLog ? " (report)" : " (photo)"));
            Intake in = intake(shape.text);
            in.source_type = source;
            const json::Value preview = preview_of(in);
            // An empty `file` marks a shape with no single report to compare with, and the warning
            // about several reports is expected for exactly those.
            EXPECT_EQ(text_at(preview, {"parsed", "parse_warnings"}).find(several) != std::string::npos,
                      shape.file.empty());
            if (shape.file.empty()) {
                EXPECT_EQ(text_at(preview, {"model"}), R"("UNKNOWN")");
                EXPECT_EQ(text_at(preview, {"device_info", "model_identifier"}), "null");
                continue;
            }
            const auto key = std::pair(shape.file, source);
            if (!bare.contains(key)) {
                Intake alone = intake(shape.file);
                alone.source_type = source;
                bare.emplace(key, preview_of(alone));
            }
            // A raw log is asked for only where the report itself is none: a note line, a
            // heading or a fence around a whole report leaves it whole. A body alone, which no
            // strict reading takes whole below a wrapper, is compared on the page's tables.
            if (source == SourceType::RawDorerLog && text_at(preview, {"parsed", "format"}) == R"("Unsupported")" &&
                text_at(bare.at(key), {"parsed", "format"}) != R"("IpsTwoObject")") {
                // Skips only if the report alone is not in the "IpsTwoObject" format either. If it
                // is, and its wrapped form comes out "Unsupported", the shape is still compared,
                // so a wrapper that spoils such a report is noticed.
                continue;
            }
            // Compares whether the code is present, not the whole list, so other codes in
            // `missing` play no part here.
            EXPECT_EQ(text_at(preview, {"missing"}).find("RAW_LOG_REQUIRED") != std::string::npos,
                      text_at(bare.at(key), {"missing"}).find("RAW_LOG_REQUIRED") != std::string::npos);
            // The first path spells out its type because a nested braced list gives the compiler
            // nothing to deduce the element type from.
            for (const auto path : {std::initializer_list<std::string_view>{"recognition", "primary_family"},
                                    {"device_info", "model_identifier"},
                                    {"device_info", "ios_version"},
                                    {"device_info", "ios_build"},
                                    {"device_info", "conflicts"}}) {
                // Each path has two keys, and the message prints the second, which tells the five
                // apart.
                EXPECT_EQ(text_at(preview, path), text_at(bare.at(key), path)) << *(path.begin() + 1);
            }
        }
    }
}

TEST(FastIntake, PreviewShapeOfACleanReport) {
    const json::Value preview = preview_of(intake(ips_report(), "NO_CHARGE"));
    // The first test follows the symptom: NO_CHARGE asks for PORT_HISTORY, where the RESTART
    // intakes above get SYMPTOM_HISTORY.
    EXPECT_EQ(*preview.get("next_test"), json::Value("PORT_HISTORY"));
    // These stay false even for a report that nothing blocks.
    for (std::string_view key : {"l3_authorized", "l4_authorized", "persisted"}) {
        EXPECT_EQ(*preview.get(key), json::Value(false)) << key;
    }
    EXPECT_EQ(*preview.get("stage"), json::Value("EXTERNAL_FAULT_ISOLATION"));
    // The key is there with null, not left out; `get` would otherwise return a null pointer and
    // this line would dereference it.
    EXPECT_TRUE(preview.get("ocr_observation")->is_null());
    EXPECT_EQ(*preview.get("parsed")->get("format"), json::Value("IpsTwoObject"));
    EXPECT_EQ(*preview.get("observation")->get("sha256"), json::Value(text::sha256_hex(ips_report())));
    EXPECT_EQ(*preview.get("smart_triage")->get("source"), json::Value("RAW_TEXT"));
    EXPECT_FALSE(preview.get("recognition")->get("error"));
    EXPECT_EQ(*preview.get("knowledge")->get("inventory"), small_pack().summary);
    std::vector<std::string> seeds;
    // Collected in the order of the array, so the comparison below fixes the order of the
    // hypotheses too.
    for (const json::Value& entry : preview.get("hypotheses")->as_array()) seeds.push_back(*entry.get("id")->if_string());
    EXPECT_EQ(seeds, (std::vector<std::string>{"PORT_GROUP", "BATTERY_GROUP", "MAINBOARD_GROUP"}));
}

TEST(FastIntake, AnalyserOutputIsParsedDirectlyAndTriagedAsOcr) {
    Intake in = intake();
    // The source type alone changes here; the text is still a full report. It is parsed like a raw
    // one, without an OCR observation, yet the triage names its source "OCR".
    in.source_type = SourceType::ThirdPartyAnalyzerOutput;
    const json::Value preview = preview_of(in);
    EXPECT_TRUE(preview.get("ocr_observation")->is_null());
    EXPECT_EQ(*preview.get("parsed")->get("format"), json::Value("IpsTwoObject"));
    EXPECT_EQ(*preview.get("smart_triage")->get("source"), json::Value("OCR"));
}

TEST(FastIntake, OcrTextGoesThroughTheOcrObservation) {
    Intake in = intake();
    in.source_type = SourceType::UserInterpretation;
    const json::Value preview = preview_of(in);
    // Must hold before the lines below look for keys inside the observation. They then check that
    // the preview's parsed report and device facts are the observation's own, not a second
    // reading.
    ASSERT_TRUE(preview.get("ocr_observation")->is_object());
    EXPECT_EQ(*preview.get("parsed"), *preview.get("ocr_observation")->get("parsed"));
    EXPECT_EQ(*preview.get("device_info"), *preview.get("ocr_observation")->get("device_info"));
    EXPECT_EQ(*preview.get("smart_triage")->get("source"), json::Value("OCR"));
}

TEST(FastIntake, WithoutARecognitionPackTheFixedStandIn) {
    // A source built from a failure, so no pack can be had from it. `fast_intake` is called
    // directly because `preview_of` passes the compiled-in source.
    const recognition_db::PackSource none = recognition_db::PackSource::beside_program(fail("NO_FOLDER"));
    const Result<json::Value> preview = fast_intake(small_pack(), intake(), none);
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview->get("recognition"),
              parse(R"({"error":"RECOGNITION_PACK_UNAVAILABLE","matches":[],"primary_family":"INSUFFICIENT"})"));
    // The missing pack shows only in `recognition`; it adds no blocking code, so the flow can
    // still start.
    EXPECT_EQ(*preview->get("missing"), json::Value::empty_array());
}

TEST(FastIntake, PackMatchesOfTheReport) {
    FastKnowledge pack = small_pack();
    const std::string sha256 = text::sha256_hex(ips_report());
    // R2 matches the report in both model and digest, R4 only in digest, R5 only in model. Only R2
    // may come back, which shows that a raw fact needs both.
    pack.raw_facts = {
        parse(R"({"record_id":"R2","model":"iPhone14,2","artifact_sha256":")" + sha256 + R"("})"),
        parse(R"({"record_id":"R4","model":"iPhone14,5","artifact_sha256":")" + sha256 + R"("})"),
        parse(R"({"record_id":"R5","model":"iPhone14,2","artifact_sha256":")" + std::string(64, '0') + R"("})"),
    };
    // Copied into a value, since the preview is a temporary that is gone at the end of this
    // statement; a reference into it would dangle.
    const json::Value knowledge = *preview_of(intake(), pack).get("knowledge");
    EXPECT_EQ(*knowledge.get("raw_facts"), json::Value(json::Array{pack.raw_facts[0]}));
    EXPECT_EQ(*knowledge.get("research_references"),
              parse(R"([{"level":"SOURCE_CLAIM","record_id":"R1","source_id":"S1","status":"RESEARCH_ONLY"}])"));
    // Checks the size first, because the next line takes element 0.
    ASSERT_EQ(knowledge.get("similar_research")->as_array().size(), 1u);
    EXPECT_EQ(*knowledge.get("similar_research")->as_array()[0].get("record_id"), json::Value("R1"));

    // Without a model in the report nothing of the pack matches.
    const json::Value none = *preview_of(intake("")).get("knowledge");
    for (std::string_view key : {"raw_facts", "research_references", "similar_research"}) {
        EXPECT_EQ(*none.get(key), json::Value::empty_array()) << key;
    }
}

TEST(FastIntake, SnapshotKeepsTheIntakeWithoutItsText) {
    Intake in = intake();
    // One optional is set and the other two left out, so the expected intake shows both forms: the
    // text itself, and null for an absent one.
    in.revision = "820-02773";
    const json::Value preview = preview_of(in);
    const json::Value& snapshot = *preview.get("snapshot");
    EXPECT_EQ(*snapshot.get("policy"), json::Value("vkr14-fast-l1-l2-v1"));
    EXPECT_EQ(*snapshot.get("manifest_sha256"), json::Value(std::string(64, 'a')));
    EXPECT_EQ(*snapshot.get("pack_version"), json::Value("1.0.0"));
    // The report text is emptied, not dropped: the `raw_text` key stays with "", so the object
    // keeps its seven keys.
    EXPECT_EQ(*snapshot.get("intake"),
              parse(R"({"danger":false,"input_bundle_ref":null,"model_override":null,"raw_text":"",)"
                    R"("revision":"820-02773","source_type":"RAW_DORER_LOG","symptom":"RESTART"})"));
    EXPECT_EQ(*snapshot.get("triage_reference"), *preview.get("smart_triage"));
    EXPECT_EQ(*snapshot.get("device_info"), *preview.get("device_info"));
    EXPECT_EQ(json::compact_json_text(*snapshot.get("evidence_taxonomy")),
              R"(["RAW_FACT","SOURCE_CLAIM","THIRD_PARTY_ANALYZER_OUTPUT","AI_INFERENCE",)"
              R"("TECHNICIAN_PROPOSED_METHOD","AUTHOR_REPORTED_OUTCOME","REPORTED_FIXED","VERIFIED","UNKNOWN"])");
    EXPECT_EQ(*snapshot.get("approved_hardware_rules"), json::Value::empty_array());
    EXPECT_EQ(*snapshot.get("approved_mappings"), json::Value::empty_array());
}

TEST(FastStartRequest, SeedsDefinitionsAndSnapshotBySymptom) {
    // Expected lists are written as one text, with a blank after each entry including the last,
    // because the loops below append it that way.
    struct Case {
        std::string_view symptom;
        std::string_view definitions;  // (id, permitted hypothesis, priority) as text
        std::string_view seeds;
    };
    // A seed need not have a definition: MAINBOARD_GROUP and CONTEXT_GROUP are seeded, but no
    // observation is permitted for them. Two definitions may also share a group, as PORT_GROUP
    // does under NO_CHARGE. UNKNOWN gets the same lists as RESTART.
    const Case cases[] = {
        {"NO_CHARGE", "PORT_HISTORY:PORT_GROUP:10 BATTERY_HISTORY:BATTERY_GROUP:9 EXTERNAL_OBSERVATION:PORT_GROUP:8 ",
         "PORT_GROUP BATTERY_GROUP MAINBOARD_GROUP "},
        {"RESTART", "SYMPTOM_HISTORY:RECURRENCE_GROUP:10 EXTERNAL_OBSERVATION:EXTERNAL_GROUP:9 ",
         "CONTEXT_GROUP RECURRENCE_GROUP EXTERNAL_GROUP "},
        {"UNKNOWN", "SYMPTOM_HISTORY:RECURRENCE_GROUP:10 EXTERNAL_OBSERVATION:EXTERNAL_GROUP:9 ",
         "CONTEXT_GROUP RECURRENCE_GROUP EXTERNAL_GROUP "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symptom);
        const Intake in = intake(ips_report(), std::string(c.symptom));
        // The preview and the request are made from the same intake, as the request takes its
        // parts from both.
        const diagnostic::Start start = build_fast_start_request(preview_of(in), in);
        std::string definitions;
        for (const diagnostic::Definition& d : start.definitions) {
            // Guards the index 0 used on the next line.
            ASSERT_EQ(d.permitted_hypothesis_ids.size(), 1u);
            // For the first NO_CHARGE definition this appends "PORT_HISTORY:PORT_GROUP:10 ".
            definitions += d.id + ":" + d.permitted_hypothesis_ids[0] + ":" + std::to_string(d.priority) + " ";
            EXPECT_EQ(d.version, "vkr14-fast-l1-l2-v1");
            EXPECT_EQ(d.kind, diagnostic::Kind::Observation);
            EXPECT_EQ(d.model, "iPhone14,2");
            EXPECT_EQ(d.board_revision, "L1_L2_NO_BOARD_SCOPE");
            EXPECT_EQ(d.relevance, diagnostic::Relevance::Direct);
            EXPECT_EQ(d.discrimination, diagnostic::Discrimination::Low);
            EXPECT_EQ(d.provenance,
                      "OWNER_VKR14: record existing observations only; no disassembly or measurement instruction");
        }
        EXPECT_EQ(definitions, c.definitions);
        std::string seeds;
        for (const diagnostic::HypothesisSeed& seed : start.hypotheses) seeds += seed.id + " ";
        EXPECT_EQ(seeds, c.seeds);
    }
}

TEST(FastStartRequest, WholeTextAndTheSnapshotDigest) {
    // A blank in front and a newline behind, so that any trimming on the way to `source_text`
    // would show.
    Intake in = intake(" " + ips_report() + "\n");
    const json::Value preview = preview_of(in);
    const diagnostic::Start start = build_fast_start_request(preview, in);
    EXPECT_EQ(start.source_text, in.raw_text);
    EXPECT_EQ(start.source_type, SourceType::RawDorerLog);
    EXPECT_EQ(start.knowledge_snapshot, *preview.get("snapshot"));
    // The text travels in `source_text` only; the snapshot inside the same request holds it empty.
    EXPECT_EQ(*start.knowledge_snapshot.get("intake")->get("raw_text"), json::Value(""));
    // The id is the SHA-256 of the snapshot's compact JSON text, so any change to a value in it,
    // or to how the writer lays it out, gives other ids.
    EXPECT_EQ(start.knowledge_snapshot_id, text::sha256_hex(json::compact_json_text(*preview.get("snapshot"))));
    EXPECT_EQ(start.device, (diagnostic::Device{.model = "iPhone14,2",
                                                .board_revision = "L1_L2_NO_BOARD_SCOPE",
                                                .boardview_available = false}));
    EXPECT_EQ(start.hypotheses[0].provenance, "AI_INFERENCE: VKR_L1_L2_OBSERVATION_POLICY");
    // The engine reads the request back.
    EXPECT_TRUE(diagnostic::start_from_json_value(diagnostic::start_request_to_json_value(start)));

    // Another pack gives another snapshot, and so another id.
    FastKnowledge other = small_pack();
    // The fixture's digest is 64 times 'a' and is copied into the snapshot. Changing this one
    // field, with the same intake, must be enough to change the id.
    other.manifest_sha256 = std::string(64, 'b');
    EXPECT_NE(build_fast_start_request(preview_of(in, other), in).knowledge_snapshot_id, start.knowledge_snapshot_id);
}

}  // namespace
}  // namespace vkr::fast
