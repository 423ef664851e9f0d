// input_action through the shell, as the page calls it: which guards each action passes
// and in which order, each action's limits and refusals, the draft reader's edge cases
// through `save`, files read by path, and the checks of a correction.
#include "input_runtime/command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "base/stop_test_for_tests.h"
#include "command_list.h"
#include "input_runtime/input_file.h"
#include "input_runtime/input_fixtures_for_tests.h"
#include "input_runtime/limits.h"
#include "shell/test_support.h"
#include "store/connection.h"

namespace vkr {
namespace {

using test_support::error_answer;
using test_support::parse;
using test_support::text_at;
namespace fx = input::fixtures;
namespace fs = std::filesystem;

// Only `action` and `data` are sent. The three states that input_action also asks for through
// `args.state` come from the shell's own `env.states`, so a test changes them on `shell.states`
// and not in the call.
std::string call_args(std::string_view action, const json::Value& data) {
    return json::compact_json_text(json::Object{{"action", action}, {"data", data}});
}

// Each test gets its own shell with the full command list and its own data directory. `data_dir`
// is built from `scratch`, so it has to stay declared after it. The shell is constructed before
// the variable is set, which works because the directory is looked up during a call.
class InputAction : public ::testing::Test {
protected:
    test_support::ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string()};

    // A call that brings back nothing becomes a failed answer with the text "no answer", so the
    // callers below handle one type and a comparison with an expected code simply fails.
    test_support::Answer call(std::string_view action, const json::Value& data) {
        return shell.call("input_action", call_args(action, data)).value_or(test_support::Answer{false, "no answer"});
    }
    // The answer's value; a refusal stops the test.
    json::Value value_of(std::string_view action, const json::Value& data) {
        const test_support::Answer answer = call(action, data);
        if (!answer.ok) ::vkr::test_support::stop_test(std::string(action) + ": " + answer.json);
        return parse(answer.json);
    }
    // An error answer is a JSON string holding the code, which is unquoted here. If the action
    // unexpectedly succeeds, its reply may be an object, so "<ok>" is returned instead of reading
    // it as a string, and the caller's comparison fails with a readable value.
    std::string code_of(std::string_view action, const json::Value& data) {
        const test_support::Answer answer = call(action, data);
        EXPECT_FALSE(answer.ok) << action;
        return answer.ok ? "<ok>" : parse(answer.json).as_string();
    }
};

// Raises the flag that `shell::update_guard` answers to and lowers it when the scope ends, also
// when an ASSERT leaves the test early. It changes the shell's shared updater, so every call made
// through that shell during the scope sees it.
struct InstallingUpdate {
    explicit InstallingUpdate(shell::Updater& updater) : updater(updater) { updater.installing = true; }
    ~InstallingUpdate() { updater.installing = false; }
    shell::Updater& updater;
};

// The twelve names of kActions, followed by three that match no row: "Save" for its capital,
// "unknown" and the empty name. Nothing ties this list to the table, so a new row has to be added
// here by hand to be covered.
constexpr const char* kEveryAction[] = {"get",     "cancel",   "diagnostics", "ocr",       "decode",
                                        "classify", "parse_ocr", "image_group", "save",      "validate",
                                        "read_file", "correction", "Save",      "unknown",  ""};

TEST_F(InputAction, AnUpdateRefusesAllButTheReadOnlyActionsAndARestoreRefusesStoreWork) {
    // One payload that serves the different actions: each takes the members it knows, such as `id`
    // for get, `path` for read_file or `images` for image_group, and the rest do not disturb it.
    const json::Value data = parse(R"({"job_id":"j","id":"x","base64":"","text":"t","images":[{}],"path":"/"})");
    {
        // The scope must close before the restore is staged below. The update guard comes first in
        // run_action, so with both in force "save" would answer UPDATE_INSTALLING and the
        // restore's refusal would stay hidden.
        InstallingUpdate installing(*shell.states.updater);
        for (const char* action : kEveryAction) {
            const test_support::Answer answer = call(action, data);
            const bool exempt = action == std::string_view("get") || action == std::string_view("cancel") ||
                                action == std::string_view("diagnostics");
            // The exempt actions each give their own answer, an error for some of them, so the
            // test only rules out the update's refusal. "get" is here although it passes the data
            // gate: its row has DataGate without the update guard.
            if (exempt) {
                EXPECT_NE(answer, error_answer("UPDATE_INSTALLING")) << action;
            } else {
                EXPECT_EQ(answer, error_answer("UPDATE_INSTALLING")) << action;
            }
        }
    }
    // These seven names are the ones whose rows take the data gate: get by DataGate, the next four
    // by UpdateAndGate, and the last two through kUnknownAction, which carries UpdateAndGate. That
    // is why "Save" answers with the restore's code here and not with INPUT_ACTION_UNKNOWN.
    test_support::StagedRestore staged;
    for (const char* action : {"get", "save", "validate", "read_file", "correction", "Save", "unknown"}) {
        EXPECT_EQ(code_of(action, data), "RESTORE_RESTART_REQUIRED") << action;
    }
    // Work on no store goes on while the restore waits.
    // The cancel answered during the update left a marker that the job finds; the next job
    // passes the table and reaches the picture checks.
    EXPECT_EQ(code_of("ocr", data), "TASK_CANCELLED");
    EXPECT_EQ(code_of("ocr", data), "IMAGE_INVALID");
    EXPECT_EQ(value_of("cancel", data), parse(R"({"cancel_requested":true})"));
    // `text_at` gives compact JSON text, in which a string would keep its quotes, so this expects
    // the number 1.
    EXPECT_EQ(text_at(value_of("diagnostics", data), {"schema"}), "1");
    // An empty Base64 string is valid input and decodes to an empty text. Only a missing or
    // non-string `base64` is answered with INPUT_LIMIT, as the limits table below shows.
    EXPECT_EQ(value_of("decode", data), parse(R"({"encoding":"UTF-8","text":""})"));
    EXPECT_TRUE(call("image_group", data).ok);
    EXPECT_TRUE(call("parse_ocr", data).ok);
    EXPECT_TRUE(call("classify", data).ok);
    // The action's name is compared whole and case-sensitively, after the guards.
}

TEST_F(InputAction, UnknownActionsAreRefusedAfterTheGuards) {
    // "save " shows that names are not trimmed. The empty name is found in no row of kActions
    // either and reaches kUnknownAction by the fall-through, not by matching that row's own empty
    // name. The null data plays no part, since unknown_action ignores its call.
    for (const char* action : {"Save", "save ", "unknown", ""}) {
        EXPECT_EQ(code_of(action, json::Value()), "INPUT_ACTION_UNKNOWN") << action;
    }
}

TEST_F(InputAction, WorkOnNoStoreRunsBesideAHeldDataGateAndStoreWorkWaitsForIt) {
    // The test's own thread holds the gate, so anything it waits for below must be able to finish
    // without the gate. An action wrongly moved behind the gate would show up as a call that does
    // not return.
    auto gate = sync::acquire_data_gate();
    ASSERT_TRUE(gate);
    test_support::CapturedReply save;
    // `invoke` starts the call without waiting for it, unlike the fixture's `call`. Waiting here
    // would deadlock, because save cannot go on until this thread lets the gate go.
    ASSERT_TRUE(shell.invoke("input_action", call_args("save", fx::draft({})), save.reply()));
    EXPECT_EQ(value_of("decode", parse(R"({"base64":"cGFuaWM="})")), parse(R"({"encoding":"UTF-8","text":"panic"})"));
    // Gives a save that ignores the gate the time to settle and be caught. On a slow machine the
    // pause can at worst miss such a fault. It cannot fail a correct run, since a save that
    // respects the gate stays unsettled however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(save.settled_now());
    // Overwriting the held gate with an error destroys it and so releases it. This has to come
    // before `save.wait()`. The error's text is never read.
    gate = std::unexpected(Error("released"));
    const auto saved = save.wait();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ok) << saved->json;
}

// Table of edge inputs sent through the shell one after another in the same fixture, so that the
// counts at the end can speak for the whole table.
TEST_F(InputAction, ActionLimitsAndRefusals) {
    const std::string report(fx::kFullReport);
    // `expected` serves both outcomes: a text starting with "{" is the full reply of a success,
    // anything else the code of a refusal. A reply is compared whole, so an added or missing
    // member fails the case.
    struct Case {
        const char* action;
        json::Value data;
        const char* expected;  // an error code, or the reply's compact text
    };
    // The fill shows which check answered: '!' is no Base64 character, so at the limit the decoder
    // refuses it, while one byte more of valid 'A' is refused for length. "cGFuaWN=" ends in N, 13
    // or 001101, whose two low bits must be zero before one '='; M, 001100, is the correct ending.
    // "//4A2A==" is FF FE 00 D8, a byte order mark and half a surrogate pair. "//5hAA0ACgA=" is
    // the mark and "a\r\n", answered as "a\n". "/9j/" is FF D8 FF, which makes it a JPEG whatever
    // the name says.
    const Case cases[] = {
        // decode: the Base64 length first, by bytes; then Base64; then the text.
        {"decode", json::Object{{"base64", std::string(input::kMaxDecodeBase64Bytes, '!')}}, "INPUT_ENCODING"},
        {"decode", json::Object{{"base64", std::string(input::kMaxDecodeBase64Bytes + 1, 'A')}}, "INPUT_LIMIT"},
        {"decode", json::Object{}, "INPUT_LIMIT"},
        {"decode", json::Value(), "INPUT_LIMIT"},
        {"decode", json::Object{{"base64", 5}}, "INPUT_LIMIT"},
        {"decode", json::Object{{"base64", "cGFuaWM"}}, "INPUT_ENCODING"},     // no padding
        {"decode", json::Object{{"base64", "cGFu aWM="}}, "INPUT_ENCODING"},   // white space
        {"decode", json::Object{{"base64", "cGFuaWN="}}, "INPUT_ENCODING"},    // trailing bits
        {"decode", json::Object{{"base64", "//4A"}}, "INPUT_ENCODING"},        // odd UTF-16
        {"decode", json::Object{{"base64", "//4A2A=="}}, "INPUT_ENCODING"},    // lone surrogate
        {"decode", json::Object{{"base64", "YQBi"}}, "INPUT_ENCODING"},        // NUL
        {"decode", json::Object{{"base64", "//5hAA0ACgA="}}, R"({"encoding":"UTF-16LE","text":"a\n"})"},
        // classify: the same, with the file's own limit and the default name.
        {"classify", json::Object{{"base64", std::string(input::kMaxFileBase64Bytes, '!')}}, "INPUT_ENCODING"},
        {"classify", json::Object{{"base64", std::string(input::kMaxFileBase64Bytes + 1, 'A')}}, "INPUT_LIMIT"},
        {"classify", json::Object{{"name", "x"}}, "INPUT_LIMIT"},
        {"classify", json::Object{{"base64", "cGFuaWM"}}, "INPUT_ENCODING"},
        {"classify", json::Object{{"base64", "YQxi"}}, "FILE_TYPE"},  // a form feed
        {"classify", json::Object{{"base64", "cGFuaWM="}},
         R"({"artifact":{"base64":"cGFuaWM=","mime":"text/plain","name":"input"},"encoding":"UTF-8","image":false,"text":"panic"})"},
        {"classify", json::Object{{"base64", "/9j/"}, {"name", 7}},
         R"({"artifact":{"base64":"/9j/","mime":"image/jpeg","name":"input"},"image":true})"},
        {"classify", json::Object{{"base64", "/9j/"}, {"name", "shot.txt"}},
         R"({"artifact":{"base64":"/9j/","mime":"image/jpeg","name":"shot.txt"},"image":true})"},
        // parse_ocr: a missing text is a limit here, unlike validate.
        {"parse_ocr", json::Object{}, "INPUT_LIMIT"},
        {"parse_ocr", json::Object{{"text", std::string(input::kMaxTextBytes + 1, 'a')}}, "INPUT_LIMIT"},
        {"parse_ocr", json::Object{{"text", json::Array{}}}, "INPUT_LIMIT"},
        // image_group: one to six screenshots, at most 16 MiB of JSON.
        {"image_group", json::Object{{"images", json::Array{}}}, "INPUT_LIMIT"},
        {"image_group", json::Object{{"images", json::Array(7, json::Object{})}}, "INPUT_LIMIT"},
        {"image_group", json::Object{{"images", json::Object{}}}, "INPUT_LIMIT"},
        {"image_group", json::Value(), "INPUT_LIMIT"},
        {"image_group",
         json::Object{{"images", json::Array{json::Object{{"raw_text", std::string(input::kMaxImageGroupJsonBytes, 'a')}}}}},
         "INPUT_LIMIT"},
        // validate: a missing text is invalid, a long one a limit.
        {"validate", json::Object{}, "INPUT_INVALID"},
        {"validate", json::Object{{"text", 1}}, "INPUT_INVALID"},
        {"validate", json::Object{{"text", std::string(input::kMaxTextBytes + 1, 'a')}}, "INPUT_LIMIT"},
        // get: an id that is no string is not found.
        {"get", json::Object{{"id", 5}}, "INPUT_BUNDLE_NOT_FOUND"},
        {"get", json::Value(), "INPUT_BUNDLE_NOT_FOUND"},
        {"get", json::Object{{"id", std::string(64, '0')}}, "INPUT_BUNDLE_NOT_FOUND"},
        // read_file: a path that is a string.
        {"read_file", json::Object{}, "FILE_UNAVAILABLE"},
        {"read_file", json::Object{{"path", json::Array{}}}, "FILE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        const test_support::Answer answer = call(c.action, c.data);
        const std::string expected(c.expected);
        if (expected.starts_with("{")) {
            // The payload is cut to 80 characters in the message, since the limit cases would
            // otherwise print their whole oversized text.
            EXPECT_EQ(answer, test_support::ok_answer(expected)) << c.action << " " << json::compact_json_text(c.data).substr(0, 80);
        } else {
            EXPECT_EQ(answer, error_answer(expected)) << c.action << " " << json::compact_json_text(c.data).substr(0, 80);
        }
    }
    // Nothing refused above reached the store, and the next call works.
    const fs::path store = scratch / "data" / "dorer-inputs-v1.sqlite";
    // Opens the database file anew for each count, so it sees what was really written to the file
    // and not a state kept by the shell. `value()` throws if the file cannot be opened, which
    // fails the test.
    auto rows = [&] { return store::Connection::open(store.string()).value().query_int64("SELECT count(*) FROM input_bundles"); };
    EXPECT_EQ(rows(), 0);
    // The accepted draft is the counter-check: going from 0 to 1 proves that the count looks at
    // the store save writes to. The 0 alone would also come from looking in the wrong place.
    EXPECT_TRUE(call("save", fx::draft({})).ok);
    EXPECT_EQ(rows(), 1);
}

TEST_F(InputAction, ScreenshotReadingsAreAnsweredAsTheParsedReportWithTheObservation) {
    // The reply is one flat object: the parsed report's members, the observation under
    // `ocr_observation`, and three members that repeat the observation's values at the top level.
    // The checks below take it apart again in that way.
    const json::Value reading = value_of("parse_ocr", json::Object{{"text", fx::kExcerpt},
                                                                   {"ocr", json::Array{fx::ocr_result(fx::kExcerpt)}}});
    ASSERT_TRUE(reading.is_object());
    const json::Value* observation = reading.get("ocr_observation");
    ASSERT_NE(observation, nullptr);
    for (const char* key : {"device_info", "watchdog", "smart_triage"}) {
        EXPECT_EQ(text_at(reading, {key}), text_at(*observation, {key})) << key;
    }
    // Everything else is the parsed report.
    json::Value parsed = reading;
    // The three repeated members go as well as the observation, because `parsed` inside the
    // observation does not hold them. What is left must equal it text for text.
    for (const char* key : {"device_info", "watchdog", "smart_triage", "ocr_observation"}) parsed.as_object().erase(key);
    // An empty path makes `text_at` give the text of the whole value.
    EXPECT_EQ(text_at(parsed, {}), text_at(*observation, {"parsed"}));
    EXPECT_NE(text_at(reading, {"dorer_string"}).find("i2c2::_checkBusStatus"), std::string::npos);
    // Without any OCR results the text alone is read.
    EXPECT_TRUE(value_of("parse_ocr", json::Object{{"text", ""}}).is_object());
}

TEST_F(InputAction, ImageGroupsAreAnsweredForOneToSixScreenshots) {
    // Returns `merge_allowed` as JSON text, "true" or "false". A group that may not be merged is
    // still a successful answer; only a wrong number of images or too much JSON is an error, and
    // that would stop the test inside value_of.
    auto group = [&](std::vector<json::Value> images) {
        return text_at(value_of("image_group", json::Object{{"images", json::Array(std::move(images))}}), {"merge_allowed"});
    };
    const json::Value same = fx::ocr_result("incident: 99887766-5544-4332-8110-ffeeddccbbaa\nProduct: iPhone10,6");
    EXPECT_EQ(group({same}), "false");  // one screenshot has nothing to be grouped with
    EXPECT_EQ(group({same, same}), "true");
    // Six is the largest group accepted; seven is refused in the limits test.
    EXPECT_EQ(group(std::vector<json::Value>(6, same)), "true");
    // The second screenshot names another product and no incident, so the pair must not be merged.
    EXPECT_EQ(group({same, fx::ocr_result("Product: iPhone12,1")}), "false");
}

TEST_F(InputAction, SaveReadsTheDraftInEitherFormAndRefusesAnythingElse) {
    // Starts from a valid draft for each case and applies a single change, so a refusal can be put
    // down to that change.
    auto with = [](auto change) {
        json::Value draft = fx::draft({});
        change(draft.as_object());
        return draft;
    };
    const json::Value png = fx::artifact("a.png", fx::png_bytes("a"));
    // The change receives the artifact as a whole value and not as an object, so that a case can
    // replace it with an array to try the positional form.
    auto with_artifact = [&](auto change) {
        json::Value artifact = png;
        change(artifact);
        return with([&](json::Object& d) {
            d["method"] = "FILE";
            d["artifacts"] = json::Array{artifact};
        });
    };
    struct Case {
        const char* what;
        json::Value data;
        const char* stored_rotation;  // nullptr: refused with "INPUT_INVALID"
    };
    // A keyed draft has exactly seven members and a positional one exactly seven values, so six
    // and eight are both refused. A positional artifact has three or four values. Rotation must be
    // written as an unsigned 32-bit integer: 4294967295 is stored and 4294967296 refused, and 1.0
    // is refused although its value is whole. Leaving rotation out means 0, but giving it as null
    // does not.
    const Case cases[] = {
        {"an eighth member", with([](json::Object& d) { d["notes"] = "x"; }), nullptr},
        {"no ocr member", with([](json::Object& d) { d.erase("ocr"); }), nullptr},
        {"ocr null", with([](json::Object& d) { d["ocr"] = nullptr; }), nullptr},
        {"a flag given as 1", with([](json::Object& d) { d["reviewed"] = 1; }), nullptr},
        {"a text given as null", with([](json::Object& d) { d["original_text"] = nullptr; }), nullptr},
        {"a member name in another case", with([](json::Object& d) {
             // Adding "Method" and erasing "method" keeps the count at seven, so the refusal comes
             // from the name's case and not from an extra member.
             d["Method"] = "PASTE";
             d.erase("method");
         }),
         nullptr},
        {"an artifact with an extra member", with_artifact([](json::Value& a) { a.as_object()["size"] = 1; }), nullptr},
        {"rotation null", with_artifact([](json::Value& a) { a.as_object()["rotation"] = nullptr; }), nullptr},
        {"rotation -1", with_artifact([](json::Value& a) { a.as_object()["rotation"] = -1; }), nullptr},
        {"rotation 1.5", with_artifact([](json::Value& a) { a.as_object()["rotation"] = 1.5; }), nullptr},
        {"rotation 1.0", with_artifact([](json::Value& a) { a.as_object()["rotation"] = 1.0; }), nullptr},
        {"rotation 2^32", with_artifact([](json::Value& a) { a.as_object()["rotation"] = 4294967296u; }), nullptr},
        {"an artifact of two values", with_artifact([](json::Value& a) { a = json::Array{"a.png", "image/png"}; }), nullptr},
        {"an artifact of five values", with_artifact([](json::Value& a) { a = json::Array{"a", "m", "", 0, 0}; }), nullptr},
        {"six positional values", json::Array{"PASTE", "a", "a", json::Array{}, json::Array{}, false}, nullptr},
        {"eight positional values", json::Array{"PASTE", "a", "a", json::Array{}, json::Array{}, false, false, 0}, nullptr},
        {"null", json::Value(), nullptr},
        {"a string", json::Value("PASTE"), nullptr},
        // Accepted:
        {"rotation absent", with_artifact([](json::Value&) {}), "0"},
        {"rotation 7", with_artifact([](json::Value& a) { a.as_object()["rotation"] = 7; }), "7"},
        {"rotation 4294967295", with_artifact([](json::Value& a) { a.as_object()["rotation"] = 4294967295u; }),
         "4294967295"},
        {"a positional artifact of three values",
         with_artifact([&](json::Value& a) { a = json::Array{"a.png", "image/png", *png.get("base64")}; }), "0"},
        {"a positional artifact of four values",
         with_artifact([&](json::Value& a) { a = json::Array{"a.png", "image/png", *png.get("base64"), 3}; }), "3"},
    };
    for (const Case& c : cases) {
        const test_support::Answer answer = call("save", c.data);
        // A null `stored_rotation` marks a refusal, and nothing was stored that the checks below
        // could look at.
        if (!c.stored_rotation) {
            EXPECT_EQ(answer, error_answer("INPUT_INVALID")) << c.what;
            continue;
        }
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
        // `get` points into the parsed temporary, which is gone after this statement, so the
        // artifact is copied out within the same expression.
        const json::Value stored = parse(answer.json).get("draft")->get("artifacts")->as_array().at(0);
        // Compared as text so that the written form counts too: a rotation stored as 3.0 would not
        // pass for 3. The Base64 can be put into the literal unescaped, since its alphabet has no
        // character that JSON escapes.
        EXPECT_EQ(json::compact_json_text(stored),
                  R"({"base64":")" + png.get("base64")->as_string() + R"(","mime":"image/png","name":"a.png","rotation":)" +
                      c.stored_rotation + "}")
            << c.what;
    }

    // The positional draft is stored, and read back, in the keyed form; its OCR values stay
    // as they were given.
    const json::Value positional =
        json::Array{"IMAGE", fx::kFullReport, fx::kFullReport,
                    json::Array{json::Array{"s.png", "image/png", *png.get("base64")}},
                    json::Array{parse(R"({"raw_text":"x","n":[1e2,null,"s",{"k":[]}]})")}, false, true};
    const json::Value bundle = value_of("save", positional);
    EXPECT_EQ(text_at(bundle, {"draft", "method"}), R"("IMAGE")");
    // The number given as 1e2 comes back as 100.0, still a floating-point number, and the members
    // come out in name order, "n" before "raw_text", whatever order they were given in.
    EXPECT_EQ(text_at(bundle, {"draft", "ocr"}), R"([{"n":[100.0,null,"s",{"k":[]}],"raw_text":"x"}])");
    EXPECT_EQ(value_of("get", json::Object{{"id", *bundle.get("id")}}), bundle);
    // Saving it again in the keyed form is the same draft.
    EXPECT_EQ(value_of("save", *bundle.get("draft")), bundle);
}

TEST_F(InputAction, FilesAreReadByPathOnlyWhenTheChooserWouldOfferThem) {
    const fs::path folder = scratch / "drop";
    fs::create_directories(folder);
    std::ofstream(folder / "report.ips", std::ios::binary) << fx::kFullReport;
    std::ofstream(folder / "REPORT.DORER", std::ios::binary) << fx::kFullReport;
    // The JPEG start is three bytes, so this file is exactly kMaxFileBytes long and the next one a
    // single byte longer. That puts the accepted and the refused size right next to each other.
    std::ofstream(folder / "exact.jpg", std::ios::binary) << fx::kJpegStart << std::string(input::kMaxFileBytes - 3, 'j');
    std::ofstream(folder / "over.jpg", std::ios::binary) << fx::kJpegStart << std::string(input::kMaxFileBytes - 2, 'j');
    // E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never follows, so the
    // text cannot be decoded.
    std::ofstream(folder / "latin1.txt", std::ios::binary) << "caf\xE9";
    std::ofstream(folder / "notes", std::ios::binary) << fx::kFullReport;
    std::ofstream(folder / "text.png", std::ios::binary) << fx::kFullReport;
    std::ofstream(folder / "photo.log", std::ios::binary) << fx::kJpegStart << "jjjj";
    fs::create_symlink(folder / "report.ips", folder / "link.log");
    // The link's own name is one the chooser offers and its target's is not. Judging by the link's
    // name alone would let any file be read through a link like this.
    fs::create_symlink(folder / "notes", folder / "notes.txt");
    fs::create_symlink("/proc/self/maps", folder / "maps.txt");
    // /dev/zero never ends, so it has to be refused for what it is, before anyone tries to read it
    // to its end.
    fs::create_symlink("/dev/zero", folder / "zero.ips");
    fs::create_symlink(folder / "gone.ips", folder / "dangling.ips");
    fs::create_directories(folder / "folder.ips");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // If the reader used a plain blocking open, this case would hang instead of failing.
    ASSERT_EQ(::mkfifo((folder / "fifo.ips").c_str(), 0600), 0);

    // The path is a std::string and not a C string, because one case holds a NUL in the middle,
    // which a `const char*` would cut off.
    struct Case {
        std::string path;
        std::string expected;  // a code, or the reply without the artifact's Base64 and the text
    } cases[] = {
        {(folder / "report.ips").string(),
         R"({"artifact":{"mime":"text/plain","name":"report.ips"},"encoding":"UTF-8","image":false})"},
        {(folder / "REPORT.DORER").string(),
         R"({"artifact":{"mime":"text/plain","name":"REPORT.DORER"},"encoding":"UTF-8","image":false})"},
        // A link is followed when both its name and its target's are ones the chooser offers.
        {(folder / "link.log").string(),
         R"({"artifact":{"mime":"text/plain","name":"link.log"},"encoding":"UTF-8","image":false})"},
        {(folder / "exact.jpg").string(), R"({"artifact":{"mime":"image/jpeg","name":"exact.jpg"},"image":true})"},
        {(folder / "over.jpg").string(), "INPUT_LIMIT"},
        {(folder / "latin1.txt").string(), "INPUT_ENCODING"},
        // Names the chooser does not offer, whatever they hold.
        {(folder / "notes").string(), "FILE_TYPE"},
        {(folder / "notes.txt").string(), "FILE_TYPE"},
        {"/etc/passwd", "FILE_TYPE"},
        {"/etc/hostname", "FILE_TYPE"},
        {"/proc/self/maps", "FILE_TYPE"},
        {"/proc/self/environ", "FILE_TYPE"},
        // The content must be what the name says.
        {(folder / "text.png").string(), "FILE_TYPE"},
        {(folder / "photo.log").string(), "FILE_TYPE"},
        // Nothing but regular files, never the kernel's virtual files, however they are named.
        {(folder / "maps.txt").string(), "FILE_TYPE"},
        {(folder / "zero.ips").string(), "FILE_TYPE"},
        {(folder / "folder.ips").string(), "FILE_TYPE"},
        {(folder / "fifo.ips").string(), "FILE_TYPE"},  // and no wait for a writer
        {folder.string(), "FILE_TYPE"},
        {"/dev/null", "FILE_TYPE"},
        {(folder / "dangling.ips").string(), "FILE_UNAVAILABLE"},
        {(folder / "missing.ips").string(), "FILE_UNAVAILABLE"},
        {(folder / "report.ips").string() + "/", "FILE_UNAVAILABLE"},
        {"", "FILE_UNAVAILABLE"},
        // The text after a NUL must not name another file than the one given.
        {(folder / "report.ips").string() + std::string(1, '\0') + "x.ips", "FILE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        const test_support::Answer answer = call("read_file", json::Object{{"path", c.path}});
        if (!c.expected.starts_with("{")) {
            EXPECT_EQ(answer, error_answer(c.expected)) << c.path;
            continue;
        }
        ASSERT_TRUE(answer.ok) << c.path << ": " << answer.json;
        json::Value reply = parse(answer.json);
        // Only text files are answered with a `text` member, and those accepted here all hold
        // kFullReport, so one comparison fits them all.
        if (reply.get("text")) {
            EXPECT_EQ(reply.get("text")->as_string(), fx::kFullReport);
            EXPECT_EQ(reply.get("artifact")->get("base64")->as_string(), text::base64_encode(fx::kFullReport));
        }
        // The long members are taken out so that the rest can be compared with a short literal.
        // Erasing `text` from an image's reply, which has none, changes nothing.
        reply.as_object().erase("text");
        reply.as_object()["artifact"].as_object().erase("base64");
        EXPECT_EQ(json::compact_json_text(reply), c.expected) << c.path;
    }
}

TEST(InputFile, AFileThatGrowsAfterItWasOpenedIsRefusedByTheReadItself) {
    test_support::ScratchDir scratch;
    const fs::path path = scratch / "growing.ips";
    std::ofstream(path) << "small";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // The descriptor was opened on five bytes, and the file now holds kMaxFileBytes + 5. A size
    // taken at opening would still look fine, so the limit has to be kept while reading. The
    // temporary stream closes at the end of this statement, so the bytes are in the file before
    // the read starts.
    std::ofstream(path, std::ios::app) << std::string(input::kMaxFileBytes, 'g');
    EXPECT_EQ(input::read_opened_input_file(fd, path.string()).error().code, "INPUT_LIMIT");
}

TEST_F(InputAction, WithoutADataDirectoryStoreActionsSaySo) {
    std::ofstream(scratch / "file") << "x";
    // The data directory is placed below a regular file, where no directory can be created. This
    // setting covers the fixture's own for the rest of the test.
    test_support::ScopedEnv unusable{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "file" / "data").string()};
    EXPECT_EQ(code_of("get", json::Object{{"id", "x"}}), "DATABASE_PATH_UNAVAILABLE");
    EXPECT_EQ(code_of("save", fx::draft({})), "DATABASE_PATH_UNAVAILABLE");
    // The draft is read before the store is looked for.
    EXPECT_EQ(code_of("save", json::Object{}), "INPUT_INVALID");
    // The session id is given because a missing one would be refused as SESSION_ID_REQUIRED.
    EXPECT_EQ(code_of("correction", json::Object{{"session_id", "s"}}), "DATABASE_PATH_UNAVAILABLE");
}

class Correction : public InputAction {
protected:
    void SetUp() override {
        InputService service = input_service();
        // The lambda writes to the fixture through `this`, so no call may still be running when
        // the fixture is torn down. The id "missing" is the one session it does not find; any
        // other id gives revision 3 with two executions.
        service.load_correction_session = [this](const fs::path& data_dir,
                                                 std::string_view session_id) -> Result<CorrectionSession> {
            loaded.push_back(data_dir.filename().string() + ":" + std::string(session_id));
            if (session_id == "missing") return fail("SESSION_NOT_FOUND");
            return CorrectionSession{.revision = 3, .test_execution_ids = {"exec-1", "exec-2"}};
        };
        // Hands the request back unchanged, so the action's answer shows exactly what would have
        // been appended.
        service.append_input_correction = [this](const fs::path& store, std::string_view session_id,
                                                 json::Value request) -> Result<json::Value> {
            appended.push_back(store.filename().string() + ":" + std::string(session_id));
            return request;
        };
        shell.use(input_action_command(std::move(service), recognition_db::PackSource::compiled_in_only()));
    }
    // Entries have the form "file name:session id". An empty list means that the step was not
    // reached.
    std::vector<std::string> loaded;
    std::vector<std::string> appended;
};

TEST_F(Correction, ChecksRunInOrderBeforeTheChainIsAppendedTo) {
    const json::Value good = parse(R"({"session_id":"s1","expected_revision":3,"execution_id":"exec-2","note":" a note "})");
    // With a value the member is replaced, with `nullopt` it is removed. This keeps a missing
    // member apart from one that is present with a wrong value.
    auto with = [&](std::string_view key, std::optional<json::Value> value) {
        json::Value data = good;
        if (value) {
            data.as_object()[key] = std::move(*value);
        } else {
            data.as_object().erase(key);
        }
        return data;
    };
    // Each case spoils one member of a good request, the first excepted, which is null altogether.
    // The revision must be an unsigned integer equal to the session's: 3.0, "3" and -3 are all
    // answered as stale. The bytes E3 80 80 are U+3000, an ideographic space, so a note is judged
    // blank by Unicode white space and not only by ASCII.
    struct Case {
        json::Value data;
        const char* code;
    } cases[] = {
        {json::Value(), "SESSION_ID_REQUIRED"},
        {with("session_id", 5), "SESSION_ID_REQUIRED"},
        {with("session_id", "missing"), "SESSION_NOT_FOUND"},
        {with("expected_revision", 2), "STALE_SESSION_REVISION"},
        {with("expected_revision", 3.0), "STALE_SESSION_REVISION"},
        {with("expected_revision", "3"), "STALE_SESSION_REVISION"},
        {with("expected_revision", -3), "STALE_SESSION_REVISION"},
        {with("expected_revision", std::nullopt), "STALE_SESSION_REVISION"},
        {with("execution_id", std::nullopt), "EXECUTION_REQUIRED"},
        {with("execution_id", "exec-3"), "EVIDENCE_HYPOTHESIS_MISMATCH"},
        {with("note", std::nullopt), "CORRECTION_REQUIRED"},
        {with("note", "  \n\t\xE3\x80\x80"), "CORRECTION_REQUIRED"},
        {with("note", std::string(input::kMaxCorrectionNoteBytes + 1, 'n')), "CORRECTION_REQUIRED"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("correction", c.data), c.code) << json::compact_json_text(c.data);
    // None of the refusals may have touched the chain, so each check has to come before the
    // append.
    EXPECT_TRUE(appended.empty());

    EXPECT_TRUE(call("correction", with("note", std::string(input::kMaxCorrectionNoteBytes, 'n'))).ok);
    const json::Value answered = value_of("correction", good);
    // The time differs from run to run, so only its type is checked, and it is removed from a copy
    // before the exact comparison below.
    ASSERT_TRUE(answered.get("at") && answered.get("at")->is_unsigned());
    json::Value fixed = answered;
    fixed.as_object().erase("at");
    // The note as given, not trimmed.
    EXPECT_EQ(fixed, parse(R"({"action":"CORRECTION_REQUESTED","execution_id":"exec-2","manual_review_required":true,)"
                           R"("note":" a note ","original_preserved":true,"session_id":"s1","verified":false})"));
    // Two entries, one for the note of exactly the maximum length and one for the good request.
    // The append receives the path of the store file, while the loader, checked next, receives the
    // directory.
    EXPECT_EQ(appended, (std::vector<std::string>{"dorer-inputs-v1.sqlite:s1", "dorer-inputs-v1.sqlite:s1"}));
    EXPECT_EQ(loaded.back(), "data:s1");
}

TEST_F(Correction, ABrokenFastStateIsRefusedInsideTheGateAndTheGateStaysSound) {
    // An exception that leaves `with` while the state is held marks the state as broken for later
    // users. It also passes through to the caller, hence EXPECT_THROW.
    EXPECT_THROW((void)shell.states.fast->with([](auto&) { throw std::runtime_error("failed while holding"); }),
                 std::runtime_error);
    // The same null data gives SESSION_ID_REQUIRED in the test above, so DATABASE_BUSY shows that
    // the fast state is taken before the request is looked at.
    EXPECT_EQ(code_of("correction", json::Value()), "DATABASE_BUSY");
    EXPECT_TRUE(loaded.empty());
    // Only the fast diagnosis state is broken: other store work goes on.
    EXPECT_TRUE(call("save", fx::draft({})).ok);
}

}  // namespace
}  // namespace vkr
