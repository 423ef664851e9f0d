/*
 * Exercises the incident identity on sets of screenshots built in memory as JSON, and compares
 * single fields or the whole compact text of the result with literals. The small builders nest: a
 * labelled identifier line goes into a layout text, that into a screenshot with optional passes,
 * and an array of those into the call. The cases cover the merge decision, evidence with byte
 * offsets, the entry point for pasted text, input that is not an array, and the caps on the lists.
 * The helper unwraps the result with value(), so its cases need input for which the call succeeds.
 */
#include "ocr_observation/incident_identity.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "ocr_observation/text_observation.h"

namespace vkr::ocr {
namespace {

// The tests run from a build folder, which holds no pack: the compiled-in one is in force.
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();

// One identifier in two letter cases: results list it in capitals, so both spellings must collapse
// into one entry. kOtherId differs from it in the first eight digits only.
constexpr std::string_view kId = "6f1c2a3b-1111-2222-3333-444455556666";
constexpr std::string_view kIdUpper = "6F1C2A3B-1111-2222-3333-444455556666";
constexpr std::string_view kOtherId = "aaaaaaaa-1111-2222-3333-444455556666";

// With the default label the text before the identifier is 16 bytes long, which the offsets
// expected further down rely on.
std::string incident_line(std::string_view id, std::string_view label = "incident_id") {
    return "\"" + std::string(label) + "\": \"" + std::string(id) + "\"";
}

// The `passes` member is left out when there are none, so the plain case is a screenshot with
// nothing but its selected text.
json::Value image(std::string_view layout, std::vector<json::Value> passes = {}) {
    json::Object object{{"layout_text", layout}};
    if (!passes.empty()) object.insert("passes", json::Value(json::Array(passes.begin(), passes.end())));
    return json::Value(std::move(object));
}

json::Value pass_text(std::string_view layout) { return json::Object{{"layout_text", layout}}; }

json::Value identity(json::Array images) { return ocr_incident_identity(json::Value(std::move(images)), kPacks).value(); }

TEST(IncidentIdentity, MergeNeedsOneSharedIdentifierPerScreenshotAndNoSecondModel) {
    const std::string lower = incident_line(kId);
    const std::string upper = incident_line(kIdUpper, "Incident ID");
    const std::string model_a = "\nProduct: iPhone14,2\n";
    const std::string model_b = "\nProduct: iPhone14,3\n";
    struct Case {
        const char* name;
        json::Array images;
        bool merge;
    };
    // In the fifth case both selected texts agree, but a pass of the second screenshot shows
    // another identifier, and that is enough to refuse. In the last, "Incident Identifier" leaves
    // "entifier" between the label the pattern knows and the colon, so that screenshot shows no
    // identifier at all.
    const Case cases[] = {
        {"same identifier, either case, same model", {image(lower + model_a), image(upper + model_a)}, true},
        {"same identifier, no model at all", {image(lower), image(upper)}, true},
        {"one screenshot only", {image(lower)}, false},
        {"two models", {image(lower + model_a), image(upper + model_b)}, false},
        {"second identifier in one pass", {image(lower), image(upper, {pass_text(incident_line(kOtherId))})}, false},
        {"one screenshot shows none", {image(lower), image(upper), image("nothing")}, false},
        {"label Incident Identifier does not count", {image(lower), image(incident_line(kId, "Incident Identifier"))}, false},
    };
    for (const Case& c : cases) {
        const json::Value result = identity(c.images);
        EXPECT_EQ(*result.get("merge_allowed"), json::Value(c.merge)) << c.name;
        // A refusal carries the same reason whatever caused it, so only the case name tells the
        // failures apart.
        EXPECT_EQ(*result.get("reason"), json::Value(c.merge ? "SAME_LITERAL_INCIDENT_NO_MODEL_CONFLICT"
                                                             : "INCIDENT_MISSING_OR_CONFLICTING_VIEW_SEPARATELY"))
            << c.name;
        EXPECT_EQ(*result.get("identity_verified"), json::Value(false));
    }
    const json::Value merged = identity({image(lower + model_a), image(upper + model_a)});
    EXPECT_EQ(json::compact_json_text(*merged.get("incident_ids")), "[\"" + std::string(kIdUpper) + "\"]");
    EXPECT_EQ(json::compact_json_text(*merged.get("models")), R"(["iPhone14,2"])");
}

TEST(IncidentIdentity, EvidenceKeepsEachReadingWithItsOriginAndOffsets) {
    const std::string line = incident_line(kId);
    // The first pass has no layout text and yields no evidence, yet it keeps its number: the
    // reading in the second is PASS_1. The identifier has 36 bytes, so it spans 16 to 52 in the
    // selected text and 18 to 54 behind the two bytes of "x ". `raw` keeps the lower case while
    // the candidates are in capitals.
    const json::Value result = identity({image(line, {json::Object{}, pass_text("x " + line)})});
    EXPECT_EQ(json::compact_json_text(*result.get("images")),
              R"([{"evidence":[{"confidence":"OCR_UNVERIFIED","end_byte":52,"origin":"SELECTED","raw":")" + std::string(kId) +
                  R"(","start_byte":16},{"confidence":"OCR_UNVERIFIED","end_byte":54,"origin":"PASS_1","raw":")" +
                  std::string(kId) + R"(","start_byte":18}],"image_index":0,"incident_candidates":[")" +
                  std::string(kIdUpper) + R"("]}])");
}

TEST(IncidentIdentity, APastedTextWithItsObservationReadsAsOneScreenshot) {
    // The models come from the observation handed in, the identifiers from the text.
    const std::string text = incident_line(kId) + "\nProduct: iPhone14,2\n";
    const json::Value observation = ocr_dorer_observation(text, kPacks).value();
    EXPECT_EQ(ocr_incident_identity_of_text(text, observation).value(), identity({image(text)}));
    // The pasted text names iPhone14,2, so iPhone14,3 in the result can only have come from the
    // observation.
    const json::Value other_model = ocr_dorer_observation("Product: iPhone14,3\n", kPacks).value();
    EXPECT_EQ(json::compact_json_text(*ocr_incident_identity_of_text(text, other_model).value().get("models")),
              R"(["iPhone14,3"])");
}

TEST(IncidentIdentity, AnythingButAnArrayIsNoScreenshots) {
    for (const json::Value& input : {json::Value(), json::Value(json::Object{}), json::Value::empty_array()}) {
        EXPECT_EQ(json::compact_json_text(ocr_incident_identity(input, kPacks).value()),
                  R"({"evidence_level":"OCR_OBSERVATION","identity_verified":false,"images":[],"incident_ids":[],)"
                  R"("merge_allowed":false,"models":[],"reason":"INCIDENT_MISSING_OR_CONFLICTING_VIEW_SEPARATELY"})");
    }
    // A screenshot that is not an object still counts, with an empty text.
    EXPECT_EQ(identity({json::Value(3)}).get("images")->as_array().size(), 1u);
}

TEST(IncidentIdentity, ListsTheFirstEvidenceAndIdentifiersUpToTheirCaps) {
    struct Case {
        std::size_t lines;     // of one identifier
        std::size_t distinct;  // further identifiers, one line each
        bool evidence_limit;
        bool ids_limit;
    };
    // Each cap is tried just below, at and just past its value. 63 lines of kId and one further
    // identifier make 64 entries, which fill the evidence list without the limit flag; 64 and one
    // make 65 and set it. Likewise 32 identifiers fit and 33 do not.
    const Case cases[] = {
        {kMaxIncidentEvidence - 2, 1, false, false},
        {kMaxIncidentEvidence - 1, 1, false, false},
        {kMaxIncidentEvidence, 1, true, false},
        {0, kMaxListedIncidentValues - 1, false, false},
        {0, kMaxListedIncidentValues, false, false},
        {0, kMaxListedIncidentValues + 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.distinct) + " identifiers");
        std::string text;
        for (std::size_t i = 0; i < c.lines; ++i) text += incident_line(kId) + "\n";
        for (std::size_t i = 0; i < c.distinct; ++i) {
            std::string id(kId);
            // Writing 1000, 1001 and so on over the first four characters keeps the form and
            // length of an identifier, and with four digits throughout text order equals number
            // order.
            id.replace(0, 4, std::to_string(1000 + i));
            text += incident_line(id) + "\n";
        }
        const json::Value result = identity({image(text)});
        const json::Value& screenshot = result.get("images")->as_array().at(0);
        EXPECT_EQ(screenshot.get("evidence")->as_array().size(), std::min(c.lines + c.distinct, kMaxIncidentEvidence));
        // The flag is tested by its presence: the member must be absent when nothing was cut.
        EXPECT_EQ(screenshot.get("evidence_limit_reached") != nullptr, c.evidence_limit);
        // kId adds one identifier when it has lines of its own, however many of them repeat it.
        const std::size_t ids = c.lines > 0 ? c.distinct + 1 : c.distinct;
        EXPECT_EQ(result.get("incident_ids")->as_array().size(), std::min(ids, kMaxListedIncidentValues));
        EXPECT_EQ(screenshot.get("incident_candidates")->as_array().size(), std::min(ids, kMaxListedIncidentValues));
        EXPECT_EQ(result.get("incident_ids_limit_reached") != nullptr, c.ids_limit);
        EXPECT_EQ(screenshot.get("incident_candidates_limit_reached") != nullptr, c.ids_limit);
        // Where kId has lines it stands first in the text but starts with 6, so finding the
        // identifier that starts with 1000 in front shows a sorted list, not order of appearance.
        if (!result.get("incident_ids")->as_array().empty()) {
            EXPECT_EQ(result.get("incident_ids")->as_array().front(), json::Value("1000" + std::string(kIdUpper.substr(4))));
        }
    }
}

}  // namespace
}  // namespace vkr::ocr
