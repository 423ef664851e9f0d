/*
 * Turns the three texts of a pack into one RecognitionPack, stopping at the first check that
 * fails. The manifest is read first because its digests must vouch for the other two texts before
 * either is parsed. Sources then fill a map by id, which the signature loop uses to resolve
 * citations, so that map has to be complete before the loop starts. A signature is compiled and
 * stored after its duplicate, policy and citation checks pass. The pack stays local until the
 * final return, so a refusal leaves no half-built pack behind.
 */
#include "recognition_db/recognition_pack.h"

#include <compare>
#include <optional>
#include <set>
#include <utility>

#include "text/sha256.h"

namespace vkr::recognition_db {
namespace {

// The returned std::unexpected converts to a Status as well as to a Result of another type, so one
// helper ends both kinds of function.
std::unexpected<Error> refuse(std::string_view code, std::string detail = {}) {
    return fail(std::string(code), std::move(detail));
}

// Runs before any hashing or parsing, so oversized input costs no more than a comparison. The
// limits are inclusive: a manifest of 16,384 bytes passes and one of 16,385 is refused.
Status check_sizes(const PackTexts& texts) {
    if (texts.manifest.size() > kMaxManifestBytes) return refuse(kPackLimit, "manifest text");
    if (texts.sources.size() > kMaxSourcesBytes) return refuse(kPackLimit, "sources text");
    if (texts.signatures.size() > kMaxSignaturesBytes) return refuse(kPackLimit, "signatures text");
    return ok();
}

// A manifest schema other than 1 is a policy failure, unlike the other two files' schema.
Status check_manifest_policy(const Manifest& manifest) {
    if (manifest.schema_version != 1) return refuse(kPolicy, "manifest schema_version");
    if (manifest.purpose != kRecognitionOnlyPurpose) return refuse(kPolicy, "purpose");
    if (manifest.hardware_mappings != 0) return refuse(kPolicy, "hardware_mappings");
    if (manifest.verified_repair_outcomes != 0) return refuse(kPolicy, "verified_repair_outcomes");
    // With exactly two entries allowed and both file names looked up by check_digest, the manifest
    // can list nothing besides the sources and signatures files.
    if (manifest.files.size() != 2) return refuse(kPolicy, "files");
    return ok();
}

// Digests compare as texts, byte for byte: an upper-case digest never matches.
Status check_digest(const Manifest& manifest, std::string_view file_name, std::string_view text) {
    // A file the manifest doesn't list and a file whose digest differs get the same code, with the
    // file name as the detail.
    const auto pinned = manifest.files.find(std::string(file_name));
    if (pinned == manifest.files.end() || pinned->second != text::sha256_hex(text)) {
        return refuse(kHashMismatch, std::string(file_name));
    }
    return ok();
}

// Folds a reader's failure into kSchema. The reader's own code survives as the detail, while its
// detail text is dropped.
template <class R>
Result<R> read_whole(std::string_view text, Result<R> (*reader)(std::string_view)) {
    Result<R> record = reader(text);
    if (!record) return refuse(kSchema, record.error().code);
    return record;
}

// Bounds the two loops of load_recognition_pack before they start: 256 sources pass and 257 are
// refused.
Status check_versions_and_counts(const Sources& sources, const Signatures& signatures) {
    if (sources.schema_version != 1) return refuse(kSchema, "sources schema_version");
    if (signatures.schema_version != 1) return refuse(kSchema, "signatures schema_version");
    if (sources.sources.size() > kMaxSources) return refuse(kSchema, "too many sources");
    if (signatures.signatures.size() > kMaxSignatures) return refuse(kSchema, "too many signatures");
    return ok();
}

Status add_source(std::map<std::string, Source, std::less<>>& by_id, Source source) {
    if (source.url && !source.url->starts_with("https://")) return refuse(kSourceUrl, source.id);
    if (source.id.empty()) return refuse(kDuplicateSource, "empty id");
    // Copied before the move, because the id is needed as the map key and again in the refusal,
    // when source may already be moved from.
    const std::string id = source.id;
    if (!by_id.emplace(id, std::move(source)).second) return refuse(kDuplicateSource, id);
    return ok();
}

// Two signatures may share a pattern only when their device scope differs; builds and
// commercial names do not count as scope here.
struct Fingerprint {
    std::string pattern;
    std::vector<std::string> model_identifiers;
    std::vector<std::string> ios_versions;
    std::optional<std::string> board_revision;

    // std::set needs this ordering. Vectors compare element by element, so the same models listed
    // in another order make a different fingerprint, while two absent board revisions count as
    // equal.
    auto operator<=>(const Fingerprint&) const = default;
};

Status check_signature_policy(const Signature& signature) {
    const auto broken = [&](std::string_view what) { return refuse(kPolicy, signature.id + ": " + std::string(what)); };
    if (signature.pattern.size() > kMaxPatternBytes) return broken("pattern length");
    if (signature.priority > kMaxPriority) return broken("priority");
    if (signature.hardware_variant) return broken("hardware_variant");
    if (!signature.hardware_hypotheses.empty()) return broken("hardware_hypotheses");
    if (signature.numeric_semantics != kNoComponentMapping) return broken("numeric_semantics");
    if (signature.context != kResetContext && signature.context != kPreambleContext) return broken("context");
    if (signature.verification_status != kResearchOnly && signature.verification_status != kReviewed) {
        return broken("verification_status");
    }
    if (!signature.technical_meaning.contains("vi") || !signature.technical_meaning.contains("en")) {
        return broken("technical_meaning");
    }
    // An empty list has to be refused here, since the loop in check_cited_sources would pass it
    // without testing anything.
    if (signature.source_ids.empty()) return broken("source_ids");
    if (signature.change_history.empty()) return broken("change_history");
    return ok();
}

// Only a reviewed signature is held to available, uncontested sources; a research-only
// one may cite anything that exists.
Status check_cited_sources(const Signature& signature, const std::map<std::string, Source, std::less<>>& sources) {
    const bool reviewed = signature.verification_status == kReviewed;
    for (const std::string& id : signature.source_ids) {
        const auto cited = sources.find(id);
        if (cited == sources.end()) return refuse(kSourceMissing, signature.id + " cites " + id);
        // The conflict test doesn't depend on the cited source, so for a reviewed signature with
        // conflicts the first existing citation triggers the refusal. It relies on source_ids
        // being non-empty, which check_signature_policy has already ensured.
        if (reviewed && (!signature.conflicting_source_ids.empty() ||
                         cited->second.access_status == kSourceUnavailableStatus)) {
            return refuse(kSourceUnavailableOrConflict, signature.id + " cites " + id);
        }
    }
    return ok();
}

}  // namespace

text::RegexOptions pack_pattern_options() {
    return text::RegexOptions{.report_wording = true};
}

Result<RecognitionPack> load_recognition_pack(const PackTexts& texts) {
    VKR_TRY(check_sizes(texts));
    RecognitionPack pack;
    pack.manifest = VKR_TRY(read_whole<Manifest>(texts.manifest, manifest_from_text));
    VKR_TRY(check_manifest_policy(pack.manifest));
    // The digest covers the raw text, so even a change of white space in a file is refused.
    VKR_TRY(check_digest(pack.manifest, kSourcesFileName, texts.sources));
    VKR_TRY(check_digest(pack.manifest, kSignaturesFileName, texts.signatures));
    Sources sources = VKR_TRY(read_whole<Sources>(texts.sources, sources_from_text));
    Signatures signatures = VKR_TRY(read_whole<Signatures>(texts.signatures, signatures_from_text));
    VKR_TRY(check_versions_and_counts(sources, signatures));

    for (Source& source : sources.sources) VKR_TRY(add_source(pack.sources, std::move(source)));

    std::set<std::string> ids;
    std::set<Fingerprint> fingerprints;
    pack.signatures.reserve(signatures.signatures.size());
    for (Signature& signature : signatures.signatures) {
        if (!ids.insert(signature.id).second) return refuse(kDuplicateSignature, signature.id);
        // These fields are copied rather than moved because the signature is still checked,
        // compiled and stored below.
        Fingerprint fingerprint{signature.pattern, signature.model_identifiers, signature.ios_versions,
                                signature.board_revision};
        if (!fingerprints.insert(std::move(fingerprint)).second) return refuse(kDuplicateSignature, signature.id);
        VKR_TRY(check_signature_policy(signature));
        VKR_TRY(check_cited_sources(signature, pack.sources));
        // PCRE2 here is built with 2-byte internal links, so it refuses ("regular expression
        // is too large") any compiled program beyond 64 KiB, far inside the 1 MiB allowed.
        Result<text::Regex> compiled = text::Regex::compile(signature.pattern, pack_pattern_options());
        if (!compiled) return refuse(kPattern, signature.id + ": " + compiled.error().detail);
        // Moving the signature comes last, after the final use of its id and pattern.
        pack.signatures.push_back(CompiledSignature{std::move(signature), std::move(*compiled)});
    }
    // Hashing the manifest alone is enough to identify the pack: it holds the digests of the other
    // two texts, so a change to either forces a different manifest.
    pack.manifest_sha256 = text::sha256_hex(texts.manifest);
    return pack;
}

}  // namespace vkr::recognition_db
