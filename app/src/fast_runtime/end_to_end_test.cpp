// Fast diagnosis through the real program, as the owner's fast view drives it: a first-level
// session from preview to finish with its research notes, a session started from a saved
// input bundle, a correction that puts a session under manual review for good, and bad
// input along the way, each answered with its code and followed by a call that works.
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

using test_support::parse;
using test_support::text_at;

// A raw report as an iPhone writes it, from the reader's own samples.
const std::string kReportFile = (std::filesystem::path(VKR_TEST_DATA_DIR).parent_path().parent_path() /
                                 "prototype-core/src/reader_analysis/testdata/watchdog_thermal.ips")
                                    .string();

// The code of a refused call.
std::string error_code(const json::Value& reply) {
    // A reply without a text "error" member gives a marker holding the whole reply, so a call that
    // wrongly succeeded fails the comparison and shows what came back instead.
    const json::Value* error = reply.get("error");
    return error && error->is_string() ? error->as_string().str() : "<no error: " + json::compact_json_text(reply) + ">";
}

// The first element of the array under `key`, or null.
json::Value first_of(const json::Value& value, std::string_view key) {
    // A missing key and an empty array both end in a null pointer here and give the default value,
    // so callers need no check of their own before looking a path up in the result.
    const json::Value* list = value.get(key);
    const json::Value* first = list ? list->get(std::size_t{0}) : nullptr;
    return first ? *first : json::Value();
}

// Members are built in the order they are declared: the sandbox first, because the program's
// environment is made from its data folder, then the program, then the page session that talks to
// it. Changing the order would hand one of them something not yet built.
class FastRoad : public ::testing::Test {
protected:
    test_support::Sandbox box;
    test_support::Program program{{}, box.env(box.data_dir.string())};
    test_support::PageSession page{program};
    // The value is taken without a check of the result, so every test of this fixture depends on
    // the sample report being readable.
    const std::string report = read_file_bytes(kReportFile).value();

    // The body runs before the members are destroyed, so the program is stopped while the page
    // session and the sandbox it works in still exist.
    ~FastRoad() override { program.terminate(); }

    // Sends one command and returns the whole reply, refused or not. `extra` is the bare text of
    // further arguments, without braces, and must itself be valid JSON members.
    json::Value reply_of(std::string_view command, std::string_view action, const json::Value& data,
                         std::string_view extra = "") {
        std::string args = json::compact_json_text(json::Object{{"action", action}, {"data", data}});
        // Drops the closing brace, then adds a comma, the extra text and a new brace:
        // {"action":"a","data":null} with "adminToken":"t" becomes
        // {"action":"a","data":null,"adminToken":"t"}. The token thus lands beside `data`, where
        // the command reads it, and not inside it.
        if (!extra.empty()) args = args.substr(0, args.size() - 1) + "," + std::string(extra) + "}";
        return parse(page.invoke(command, args));
    }
    // For steps that have to succeed: a refusal stops the test with the action and its code, so
    // the callers can chain replies without checking each one. Refusals that are expected go
    // through fast_error.
    json::Value fast(std::string_view action, const json::Value& data) {
        const json::Value reply = reply_of("fast_action", action, data);
        // text_at gives a value as JSON text, so the boolean compares with the bare word true,
        // while texts elsewhere in these tests are compared with their quotes.
        if (text_at(reply, {"ok"}) != "true") ::vkr::test_support::stop_test(std::string(action) + ": " + text_at(reply, {"error"}));
        return *reply.get("value");
    }
    std::string fast_error(std::string_view action, const json::Value& data, std::string_view extra = "") {
        return error_code(reply_of("fast_action", action, data, extra));
    }
    // A complete request for a preview or a start, built from the raw report. The bad input cases
    // each begin with this and change one member, so that the change is what gets refused.
    json::Value intake(std::string_view symptom = "RESTART") const {
        return json::Object{{"raw_text", report}, {"source_type", "RAW_DORER_LOG"}, {"symptom", symptom}, {"danger", false}};
    }
    // Builds the data of a call on the session that `view` shows. `extra` must be the text of a
    // JSON object and holds the action's own members. The revision is the one in `view`, so a step
    // that changes the session needs the latest reply here; the reads in these tests pass false
    // and send none.
    static json::Value of_session(const json::Value& view, std::string_view extra = "{}", bool revision = true) {
        json::Value data = parse(extra);
        data.as_object().insert("session_id", *view.get("session_id"));
        if (revision) data.as_object().insert("expected_revision", *view.get("revision"));
        return data;
    }
    // Answers the test that fast_issue has just handed out. `issued` must be that reply, with
    // `pending` an object, since its members are dereferenced without a check.
    static json::Value answer_to(const json::Value& issued) {
        const json::Value& pending = *issued.get("pending");
        json::Value data = of_session(issued, R"({"observation":"restarts about every three minutes","result":"PRESENT",
            "conditions_confirmed":true,"method":"OBSERVATION","compatible":false,"known_good_verified":false,
            "condition_ref":""})");
        // The envelope repeats the ids and the version of the pending test, which ties the answer
        // to that one execution. The reported hypotheses are the same list as the permitted ones,
        // so nothing outside the permitted list is reported.
        data.as_object().insert("envelope", json::Object{
            {"session_id", *issued.get("session_id")},
            {"test_execution_id", *pending.get("id")},
            {"test_definition_id", *pending.get("definition_id")},
            {"test_definition_version", *pending.get("definition_version")},
            {"permitted_hypothesis_ids", *pending.get("permitted_hypothesis_ids")},
            {"reported_hypothesis_ids", *pending.get("permitted_hypothesis_ids")}});
        return data;
    }
};

// Each step is built from the reply before it, so the revision moves along the chain from start to
// finish. Reusing an earlier reply for a later step would send an old revision.
TEST_F(FastRoad, AFirstLevelSessionFromPreviewToFinish) {
    const json::Value preview = fast("fast_preview", intake());
    // An empty list means the intake lacks nothing, and only then is a next test expected; the
    // previews of incomplete sources further down answer null there.
    EXPECT_EQ(text_at(preview, {"missing"}), "[]");
    EXPECT_EQ(text_at(preview, {"next_test"}), R"("SYMPTOM_HISTORY")");

    const json::Value started = fast("fast_start", intake());
    EXPECT_EQ(text_at(started, {"persisted"}), "true");
    EXPECT_EQ(text_at(started, {"input_provenance", "manual_review_required"}), "false");
    // The whole replies are compared, so a session read back has to equal the answer that started
    // it in every member, its revision included.
    EXPECT_EQ(fast("fast_get", of_session(started, "{}", false)), started);

    const json::Value issued = fast("fast_issue", of_session(started));
    // This has to stop the test rather than only note a failure, because answer_to dereferences
    // `pending` right after.
    ASSERT_TRUE(issued.get("pending") && issued.get("pending")->is_object());
    const json::Value submitted = fast("fast_submit", answer_to(issued));
    // The answer sent the result PRESENT, which the session's history shows as the outcome
    // POSITIVE. One answer has been submitted so far, so the first entry is that one.
    EXPECT_EQ(text_at(first_of(submitted, "history"), {"evidence", "outcome"}), R"("POSITIVE")");
    const json::Value second = fast("fast_issue", of_session(submitted));
    // The skip is aimed at a second issued test, so the session's path holds both an answered and
    // a skipped test before it is suspended.
    const json::Value skipped = fast("fast_skip", of_session(second));
    const json::Value suspended = fast("fast_suspend", of_session(skipped));
    EXPECT_EQ(text_at(suspended, {"engine_state"}), R"("SESSION_SUSPENDED")");
    const json::Value resumed = fast("fast_resume", of_session(suspended));
    const json::Value finished = fast("fast_finish", of_session(resumed));
    // Finishing is expected to show the same engine state as suspending did, so this member alone
    // does not tell a finished session from a suspended one.
    EXPECT_EQ(text_at(finished, {"engine_state"}), R"("SESSION_SUSPENDED")");

    // A note is still accepted after the finish, sent with the finished session's revision. The
    // reply is compared as a whole, so an added member would fail here as well.
    EXPECT_EQ(fast("fast_record_note", of_session(finished, R"({"note":"port flex replaced","kind":"BOARD_PROPOSAL"})")),
              parse(R"({"saved":true,"uploaded":false,"verification":"UNVERIFIED"})"));
    EXPECT_EQ(text_at(first_of(fast("fast_notes", of_session(finished, "{}", false)), "notes"), {"note"}),
              R"("port flex replaced")");
    // The list takes null as its data, since it names no session. The sandbox is fresh for this
    // test, so the one session started above is the one expected first.
    EXPECT_EQ(text_at(first_of(fast("fast_list", json::Value()), "sessions"), {"session_id"}),
              text_at(finished, {"session_id"}));
    // Nothing grants the owner right, whatever token the page sends.
    EXPECT_EQ(fast_error("fast_audit", of_session(finished), R"("adminToken":"owner-mode")"), "ADMIN_REQUIRED");
}

TEST_F(FastRoad, ASessionFromASavedBundleAndACorrection) {
    const json::Value draft = json::Object{{"method", "PASTE"},       {"original_text", report},
                                           {"corrected_text", report}, {"artifacts", json::Array{}},
                                           {"ocr", json::Array{}},     {"same_case_confirmed", false},
                                           {"reviewed", false}};
    // The bundle belongs to another command, input_action, so this goes through reply_of and
    // checks `ok` itself; `fast` sends fast_action only.
    const json::Value saved = reply_of("input_action", "save", draft);
    // Stops the test on a refusal, because the next step dereferences `value` and its id.
    ASSERT_EQ(text_at(saved, {"ok"}), "true") << text_at(saved, {"error"});
    const std::string bundle_id = saved.get("value")->get("id")->as_string();

    json::Value from_bundle = intake();
    // The bundle's id is added to a full intake, so the start carries the raw text and the
    // reference together.
    from_bundle.as_object().insert("input_bundle_id", bundle_id);
    const json::Value started = fast("fast_start", from_bundle);
    // The quotes are added by hand because text_at returns the id as JSON text, while bundle_id
    // holds the plain string.
    EXPECT_EQ(text_at(started, {"input_provenance", "bundle", "id"}), "\"" + bundle_id + "\"");
    // The page sends `input_bundle_id`, and the stored intake shows it as `input_bundle_ref`. The
    // second name is not the page's to send: the bad input cases expect it to be refused.
    EXPECT_EQ(text_at(started, {"snapshot", "intake", "input_bundle_ref"}), "\"" + bundle_id + "\"");

    const json::Value issued = fast("fast_issue", of_session(started));
    const json::Value submitted = fast("fast_submit", answer_to(issued));
    // The execution id is taken from the issued reply, where the test is still pending; the
    // correction must name the very execution whose answer it corrects.
    const std::string execution = issued.get("pending")->get("id")->as_string();
    json::Value correction = of_session(submitted, R"({"note":"the charger was faulty, not the phone"})");
    correction.as_object().insert("execution_id", execution);
    // The correction goes through input_action, yet its effect is checked through fast_action
    // below: the two commands have to agree about the session.
    const json::Value corrected = reply_of("input_action", "correction", correction);
    ASSERT_EQ(text_at(corrected, {"ok"}), "true") << text_at(corrected, {"error"});

    // From now on every reply for the session shows manual review.
    const json::Value view = fast("fast_get", of_session(submitted, "{}", false));
    EXPECT_EQ(text_at(view, {"engine_state"}), R"("MANUAL_REVIEW_REQUIRED")");
    EXPECT_EQ(text_at(view, {"next_test"}), "null");
    EXPECT_EQ(text_at(view, {"input_provenance", "manual_review_required"}), "true");
    // `submitted` is the view from before the correction, and the expected code is the review one,
    // so a refusal for any other reason fails here.
    EXPECT_EQ(fast_error("fast_issue", of_session(submitted)), "INPUT_CORRECTION_REVIEW_REQUIRED");
    // Manual review stops new tests but not notes: one is still saved, here without a `kind`.
    EXPECT_EQ(text_at(fast("fast_record_note", of_session(submitted, R"({"note":"checked again"})")), {"saved"}),
              "true");
}

// The owner's preview of a screenshot's text reads the panic text that the analyse page reads
// from the same text pasted, also where the text has no panic header: a watchdog time-out
// copied from its debugger message on, a customer's quoted check-in message. It stays text
// read from a photo: triaged as OCR and never a raw report to start from.
TEST_F(FastRoad, ScreenshotTextWithoutAPanicHeaderReadsWhatTheAnalysePageReads) {
    // The two expected values are JSON text as text_at returns it, so a service that was not found
    // is the word null and an empty sensor list is [].
    struct Case {
        std::string_view shape;
        std::string text;
        std::string_view service;  // the watchdog service both read
        std::string_view sensors;  // the missing sensors both read
    };
    // The first text names no service and no sensor, so null and [] are right for it. The second
    // must yield both although the sender's words stand before the message and after it.
    const Case cases[] = {
        {"watchdog time-out from its debugger message on",
         "Hardware Model: iPhone12,3\nDebugger message: WDT timeout\nMemory ID: 0x6\nOS version: 21D61\n", "null",
         "[]"},
        {"check-in message quoted behind the sender's words",
         "Khách gửi: no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0\n"
         "Máy tự khởi động lại\n",
         R"("thermalmonitord")", R"(["Prs0"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const json::Value preview = fast("fast_preview", json::Object{{"raw_text", c.text},
                                                                      {"source_type", "USER_INTERPRETATION"},
                                                                      {"symptom", "RESTART"},
                                                                      {"danger", false}});
        // The same text goes to the analyse page's command, which takes it as `rawText` directly
        // in the arguments, with no action or data around it.
        const json::Value pasted_reply =
            parse(page.invoke("analyze_dorer_local", json::compact_json_text(json::Object{{"rawText", c.text}})));
        ASSERT_EQ(text_at(pasted_reply, {"ok"}), "true");
        const json::Value& pasted = *pasted_reply.get("value");

        // Without this check two readers that both found nothing would agree, and the comparisons
        // below would pass on empty text.
        EXPECT_NE(text_at(pasted, {"dorer_string"}), R"("")");
        EXPECT_EQ(text_at(preview, {"parsed", "dorer_string"}), text_at(pasted, {"dorer_string"}));
        EXPECT_EQ(text_at(preview, {"parsed", "dorer_family"}), text_at(pasted, {"dorer_family"}));
        EXPECT_EQ(text_at(preview, {"recognition", "primary_family"}), text_at(pasted, {"recognition", "primary_family"}));
        // The same three fields sit under `ocr_observation` in the preview and at the top level in
        // the pasted reply, hence the two different paths.
        for (std::string_view field : {"watchdog_service", "watchdog_induced_crashes", "missing_sensors"}) {
            EXPECT_EQ(text_at(preview, {"ocr_observation", "watchdog", field}), text_at(pasted, {"watchdog", field}))
                << field;
        }
        // Agreement alone would also hold if both roads read the same wrong thing, so the service
        // and the sensors are checked against fixed values too.
        EXPECT_EQ(text_at(preview, {"ocr_observation", "watchdog", "watchdog_service"}), c.service);
        EXPECT_EQ(text_at(preview, {"ocr_observation", "watchdog", "missing_sensors"}), c.sensors);
        // Still a photo's text, not a report to start the flow from.
        EXPECT_EQ(text_at(preview, {"smart_triage", "source"}), R"("OCR")");
        // The list is searched as text, so other entries may stand beside this one; its presence
        // goes with the null next test below.
        EXPECT_NE(text_at(preview, {"missing"}).find("SOURCE_IS_NOT_RAW_DORER"), std::string::npos);
        EXPECT_EQ(text_at(preview, {"next_test"}), "null");
    }
}

// Whether a text holds several reports, the owner's preview judges as the analyse page
// does, on both of its roads (the text as a report, and as a photo's text): the same warning,
// and nothing read of either report, so that nothing of one is recognised, triaged or started
// from as the whole case. A report seen twice, or with the technician's note after it, is the
// one report and reads as it.
TEST_F(FastRoad, ATextOfSeveralReportsIsJudgedAsTheAnalysePageJudgesIt) {
    std::string second = report;
    // Replaces every occurrence of four markers, so the second report differs in its id, time,
    // processor and sensors while the rest stays the same. The first pair spells out its type and
    // the braces after it take theirs from it. The search goes on behind the inserted text, so a
    // replacement is not itself searched.
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D",
                                                                           "7C2E9A41-8B3D-4F6A-A1C5-0D9E8F7A6B52"},
                            {"2024-03-11 09:14", "2024-03-12 21:40"},
                            {"cpu 3 caller", "cpu 5 caller"},
                            {"TG0B TG1B", "mic1"}}) {
        for (size_t at = second.find(from); at != std::string::npos; at = second.find(from, at + to.size())) {
            second.replace(at, from.size(), to);
        }
    }
    // Two panics with a blank line between them and no report header. They differ in processor,
    // caller address, crash count and sensor, so they cannot pass for one panic quoted twice.
    const std::string quoted_panics =
        "panic(cpu 1 caller 0xfffffff0266e2b18): userspace watchdog timeout: no successful checkins from "
        "thermalmonitord in 180 seconds\nservice: thermalmonitord (1 induced crashes)\nMissing sensor(s): TG0B\n"
        "Debugger message: panic\n\n"
        "panic(cpu 4 caller 0xfffffff0271a9c40): userspace watchdog timeout: no successful checkins from "
        "thermalmonitord in 180 seconds\nservice: thermalmonitord (2 induced crashes)\nMissing sensor(s): mic1\n"
        "Debugger message: panic\n";
    struct Case {
        std::string_view shape;
        std::string text;
        bool several;
    };
    // The first two texts hold different reports; the other three hold one report, repeated,
    // annotated or with its first line doubled. For the doubled header, the text up to and
    // including the first line break is put before the whole report.
    const Case cases[] = {
        {"two whole reports one after the other", report + second, true},
        {"two panic texts quoted from their panic( lines", quoted_panics, true},
        {"a report pasted twice", report + report, false},
        {"a report with a count noted after it", report + "\n3 lần restart trong 1 giờ, đã thay pin zin vẫn bị.\n", false},
        {"a report with its header line doubled", report.substr(0, report.find('\n') + 1) + report, false},
    };
    // The quotes are part of the text searched for, so only a complete entry matches and not a
    // longer code that contains this one.
    const std::string not_merged = R"("MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED")";
    // The path is a parameter because the pasted reply has its warnings at the top level and the
    // preview has them under `parsed`.
    const auto says_several = [&](const json::Value& reply, std::initializer_list<std::string_view> path) {
        return text_at(reply, path).find(not_merged) != std::string::npos;
    };
    for (const Case& c : cases) {
        const json::Value pasted_reply =
            parse(page.invoke("analyze_dorer_local", json::compact_json_text(json::Object{{"rawText", c.text}})));
        ASSERT_EQ(text_at(pasted_reply, {"ok"}), "true") << c.shape;
        const json::Value& pasted = *pasted_reply.get("value");
        // The analyse page is checked against the table first; the preview is then checked against
        // the same flag, so the two cannot agree on a wrong judgement.
        EXPECT_EQ(says_several(pasted, {"parse_warnings"}), c.several) << c.shape;
        for (std::string_view source : {"RAW_DORER_LOG", "USER_INTERPRETATION"}) {
            SCOPED_TRACE(std::string(c.shape) + ", " + std::string(source));
            const json::Value preview = fast("fast_preview", json::Object{{"raw_text", c.text},
                                                                          {"source_type", source},
                                                                          {"symptom", "RESTART"},
                                                                          {"danger", false}});
            EXPECT_EQ(says_several(preview, {"parsed", "parse_warnings"}), c.several);
            if (c.several) {
                EXPECT_EQ(text_at(preview, {"parsed", "dorer_string"}), R"("")");
                EXPECT_EQ(text_at(preview, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
                EXPECT_NE(text_at(preview, {"missing"}).find("RAW_LOG_REQUIRED"), std::string::npos);
                EXPECT_EQ(text_at(preview, {"next_test"}), "null");
                // The member has to be absent altogether: a member present with the value null
                // would give a pointer and fail.
                EXPECT_EQ(preview.get("text_fragment"), nullptr);
            } else {
                // A single report must read the same on both roads, and the next check rules out
                // that they agree only because neither recognised anything.
                EXPECT_EQ(text_at(preview, {"recognition", "primary_family"}),
                          text_at(pasted, {"recognition", "primary_family"}));
                EXPECT_NE(text_at(preview, {"recognition", "primary_family"}), R"("INSUFFICIENT")");
            }
        }
    }
}

// A good session is started first and serves as the witness: after each refusal the list must
// still show it in first place.
TEST_F(FastRoad, BadInputIsAnsweredAndTheNextCallWorks) {
    const json::Value started = fast("fast_start", intake());
    json::Value stray = intake();
    stray.as_object().insert("admin", true);
    json::Value referenced = intake();
    referenced.as_object().insert("input_bundle_ref", std::string(64, 'a'));
    json::Value long_text = intake();
    // 2,097,153 is one more than 2 x 1,048,576. It stays below the command's own limit of
    // 3,145,728 bytes, so the text passes that size check and the expected refusal is
    // INVALID_FAST_INPUT, not REQUEST_TOO_LARGE.
    long_text.as_object().insert("raw_text", std::string(2'097'153, ' '));
    json::Value long_override = intake();
    long_override.as_object().insert("model_override", std::string(129, 'x'));
    // Starts from a real answer to a really issued test, so that the envelope, a text where an
    // object belongs, is what is wrong with it.
    json::Value envelope = answer_to(fast("fast_issue", of_session(started)));
    envelope.as_object().insert("envelope", "not an object");
    struct Case {
        std::string_view action;
        json::Value data;
        std::string_view code;
    };
    // Some cases sit close to valid ones. An action name in capitals is unknown, while one with a
    // trailing blank gets as far as the demand for a session id. A reference of null is refused
    // like a real one, so the presence of the member is enough.
    const Case cases[] = {
        {"fast_start", json::Value("text"), "INVALID_FAST_INPUT"},
        {"fast_start", parse("[1,2]"), "INVALID_FAST_INPUT"},
        {"fast_preview", stray, "INVALID_FAST_INPUT"},
        {"fast_start", referenced, "INPUT_REFERENCE_IS_NATIVE_ONLY"},
        {"fast_preview", long_text, "INVALID_FAST_INPUT"},
        {"fast_preview", long_override, "INVALID_FAST_INPUT"},
        {"fast_submit", envelope, "INVALID_FAST_RESULT"},
        {"FAST_GET", of_session(started), "UNKNOWN_FAST_ACTION"},
        {"fast_get ", json::Value(), "SESSION_ID_REQUIRED"},
        {"fast_list", parse(R"({"input_bundle_ref":null})"), "INPUT_REFERENCE_IS_NATIVE_ONLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::string(c.code));
        EXPECT_EQ(fast_error(c.action, c.data), c.code);
        // This is both the call that works after the refusal and the proof that a refused
        // fast_start put no new session at the head of the list.
        EXPECT_EQ(text_at(first_of(fast("fast_list", json::Value()), "sessions"), {"session_id"}),
                  text_at(started, {"session_id"}));
    }
}

// While the data folder is renamed away, fast diagnosis answers as every other command
// does, though its store was opened before: it neither reads the renamed folder's store nor
// writes to it. Once the folder is back, the same sessions are there.
TEST_F(FastRoad, WhileTheDataFolderIsAwayTheStoreIsOutOfReach) {
    const json::Value started = fast("fast_start", intake());
    const std::filesystem::path renamed = box.data_parent / "data-away";
    // This form of rename throws when it fails, so the calls below are not reached with the folder
    // still in place.
    std::filesystem::rename(box.data_dir, renamed);
    // One read of a known session, one write and one call that names no session, so that reading
    // and writing are both covered.
    const std::pair<std::string_view, json::Value> calls[] = {
        {"fast_get", of_session(started, "{}", false)},
        {"fast_start", intake()},
        {"fast_list", json::Value()},
    };
    for (const auto& [action, data] : calls) EXPECT_EQ(fast_error(action, data), "DATABASE_PATH_UNAVAILABLE") << action;
    // Checked before the folder is moved back, since afterwards a folder stands at this path in
    // any case.
    EXPECT_FALSE(std::filesystem::exists(box.data_dir)) << "no empty folder in its place";
    std::filesystem::rename(renamed, box.data_dir);
    EXPECT_EQ(fast("fast_get", of_session(started, "{}", false)), started);
    // Exactly one session: the fast_start refused while the folder was away left nothing behind,
    // not even for later.
    EXPECT_EQ(fast("fast_list", json::Value()).get("sessions")->as_array().size(), 1u);
}

// Uses no fixture, because the fixture starts the program at once and the other database has to be
// in place before that.
TEST(FastRoadStore, AForeignDatabaseAtTheStorePathIsRefusedAndLeftAlone) {
    test_support::Sandbox box;
    std::filesystem::create_directories(box.data_dir);
    const std::string path = (box.data_dir / "fast-diagnosis-vkr14.sqlite").string();
    {
        // The inner scope ends this connection before the program starts, so the program does not
        // meet a file the test still holds open.
        store::Connection other = store::Connection::open(path).value();
        ASSERT_TRUE(other.exec("PRAGMA application_id=1; CREATE TABLE mine(x);"));
    }
    test_support::Program program{{}, box.env(box.data_dir.string())};
    test_support::PageSession page{program};
    // Asked twice because a failed open leaves no store behind: the second call tries the open
    // again and must be refused with the same code.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(error_code(parse(page.invoke("fast_action", R"({"action":"fast_list","data":null})"))),
                  "FOREIGN_DATABASE_REJECTED");
    }
    store::Connection check = store::Connection::open(path).value();
    // sqlite_master has one row for each table, index, view or trigger, so 1 means that the table
    // `mine` is still alone and the program created nothing in the file.
    EXPECT_EQ(check.query_int64("SELECT count(*) FROM sqlite_master").value(), 1);
    program.terminate();
}

}  // namespace
}  // namespace vkr
