#pragma once
// The input records: the correction draft and the pictures (artifacts) it was read from.
// Declared once each, as field tables; read and written as shell/record_read.h says.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr {

namespace input {

struct Artifact {
    std::string name;
    std::string mime;
    std::string base64;
    std::uint32_t rotation = 0;  // quarter turns
};
// Without `rotation` (absent, or the array form ending after `base64`) the picture is
// upright; a null rotation is still not a number.
constexpr auto json_record(std::type_identity<Artifact>) {
    using json::field;
    using R = Artifact;
    return json::record<R>("Artifact", json::UnknownKeys::Refuse,
                           field("name", &R::name),
                           field("mime", &R::mime),
                           field("base64", &R::base64),
                           field("rotation", &R::rotation, json::kDefaulted));
}

// How a draft's input was given: pasted text, one report file, or screenshots.
inline constexpr std::string_view kMethodPaste = "PASTE";
inline constexpr std::string_view kMethodFile = "FILE";
inline constexpr std::string_view kMethodImage = "IMAGE";

struct Draft {
    std::string method;
    std::string original_text;
    std::string corrected_text;
    std::vector<Artifact> artifacts;
    std::vector<json::Value> ocr;
    bool same_case_confirmed = false;
    bool reviewed = false;
};
// `ocr` holds the recognition passes as given, whatever their shape.
constexpr auto json_record(std::type_identity<Draft>) {
    using json::field;
    using R = Draft;
    return json::record<R>("Draft", json::UnknownKeys::Refuse,
                           field("method", &R::method),
                           field("original_text", &R::original_text),
                           field("corrected_text", &R::corrected_text),
                           field("artifacts", &R::artifacts),
                           field("ocr", &R::ocr),
                           field("same_case_confirmed", &R::same_case_confirmed),
                           field("reviewed", &R::reviewed));
}

}  // namespace input

// ---- readers -------------------------------------------------------------------------------
Result<input::Draft> deserialize_correction_draft_value(json::Value value);
Result<input::Artifact> deserialize_ocr_artifact_value(json::Value value);

// ---- writers -------------------------------------------------------------------------------
json::Value correction_draft_to_value(const input::Draft& draft);
json::Value ocr_artifact_to_value(const input::Artifact& artifact);

}  // namespace vkr
