/*
 * Puts a draft through three stages: its lengths, counts and flags, then the decoded bytes of its
 * artifacts, then the classification of its OCR texts. The first rule broken ends the check, so
 * the order of the statements decides which code the caller sees and keeps the costlier work
 * behind the cheap limits. Nothing is stored here; the artifact summaries are the one result, and
 * they are dropped if the last stage fails.
 */
#include "input_runtime/draft_rules.h"

#include <set>
#include <string>

#include "input_runtime/classification.h"
#include "input_runtime/input_text.h"
#include "input_runtime/limits.h"
#include "text/base64.h"
#include "text/sha256.h"
#include "text/unicode.h"

namespace vkr::input {
namespace {

bool is_known_method(std::string_view method) {
    return method == kMethodPaste || method == kMethodImage || method == kMethodFile;
}

Status check_shape(const Draft& draft) {
    if (!is_known_method(draft.method)) return fail("INPUT_LIMIT", "method");
    if (draft.corrected_text.size() > kMaxTextBytes || draft.original_text.size() > kMaxTextBytes) {
        return fail("INPUT_LIMIT", "text");
    }
    if (draft.artifacts.size() > kMaxImages || draft.ocr.size() > kMaxImages) return fail("INPUT_LIMIT", "count");
    if (text::trim_white_space(draft.corrected_text).empty()) return fail("NO_DORER");
    if (draft.method == kMethodImage) {
        // Two images with one reading are refused, and so is an image draft with neither images
        // nor readings, although its counts match.
        const bool one_per_artifact = draft.ocr.size() == draft.artifacts.size() && !draft.ocr.empty();
        if (!one_per_artifact || !draft.reviewed) return fail("OCR_REVIEW_REQUIRED");
    } else if (!draft.ocr.empty()) {
        return fail("INPUT_SOURCE_MISMATCH");
    }
    // Applies to every method; with fewer than two artifacts the flag is not looked at.
    if (draft.artifacts.size() >= 2 && !draft.same_case_confirmed) return fail("SAME_CASE_CONFIRMATION_REQUIRED");
    return ok();
}

// Each artifact is decoded on its own and its bytes let go of once summarised, so a draft
// of six screenshots never holds more than one of them decoded.
Result<std::vector<json::Value>> summarise_artifacts(const Draft& draft) {
    const bool image = draft.method == kMethodImage;
    const std::size_t max_decoded = image ? kMaxFileBytes : kMaxTextBytes;
    std::vector<json::Value> summaries;
    std::set<std::string> digests;
    std::size_t total = 0;
    for (const Artifact& artifact : draft.artifacts) {
        // The encoded length is limited first, so an oversized artifact is refused without being
        // decoded.
        if (artifact.name.size() > kMaxArtifactNameBytes || artifact.base64.size() > kMaxFileBase64Bytes) {
            return fail("INPUT_LIMIT", "artifact");
        }
        auto bytes = text::base64_decode(artifact.base64);
        if (!bytes) return fail("INPUT_ENCODING", bytes.error().detail);
        total += bytes->size();
        // The running total is tested before the single size, so an artifact over both limits is
        // reported as "decoded total".
        if (total > kMaxDraftDecodedBytes) return fail("INPUT_LIMIT", "decoded total");
        if (bytes->size() > max_decoded) return fail("INPUT_LIMIT", "decoded artifact");
        // Judged by the bytes themselves; the type the draft declares is just copied into the
        // summary.
        if (image && mime_type_of(*bytes) == kTextMime) return fail("IMAGE_INVALID");
        std::string digest = text::sha256_hex(*bytes);
        // Compares content, not names: the same bytes under two names are refused. The set keeps a
        // copy, as the digest is moved into the summary below.
        if (!digests.insert(digest).second) return fail("DUPLICATE_INPUT");
        summaries.push_back(json::Object{{"bytes", bytes->size()},
                                         {"mime", artifact.mime},
                                         {"name", artifact.name},
                                         {"sha256", std::move(digest)}});
    }
    return summaries;
}

// Collects the distinct model identifiers of all readings. Two screenshots both naming iPhone10,6
// leave one entry and pass; a second, different identifier is a conflict, even within one reading.
// A draft without readings passes.
Status check_one_device(const Draft& draft, const recognition_db::PackSource& packs) {
    std::set<std::string> models;
    for (const json::Value& entry : draft.ocr) {
        const json::Value* raw_text = entry.get("raw_text");
        // A reading without a text is skipped, not refused; it names no device.
        if (!raw_text || !raw_text->is_string()) continue;
        const json::Value classified = VKR_TRY(classify_log_input(raw_text->as_string(), kMethodImage, packs));
        const json::Value* device_info = classified.get("device_info");
        const json::Value* observed = device_info ? device_info->get("observed_values") : nullptr;
        const json::Value* identifiers = observed ? observed->get("model_identifiers") : nullptr;
        if (!identifiers) continue;
        for (const json::Value& identifier : identifiers->as_array()) {
            if (identifier.is_string()) models.insert(identifier.as_string());
        }
    }
    if (models.size() > 1) return fail("MULTIPLE_DEVICE_CONFLICT");
    return ok();
}

}  // namespace

Result<std::vector<json::Value>> check_draft_rules(const Draft& draft, const recognition_db::PackSource& packs) {
    VKR_TRY(check_shape(draft));
    std::vector<json::Value> summaries = VKR_TRY(summarise_artifacts(draft));
    VKR_TRY(check_one_device(draft, packs));
    return summaries;
}

}  // namespace vkr::input
