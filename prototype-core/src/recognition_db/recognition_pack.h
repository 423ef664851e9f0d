#pragma once
// The loaded recognition pack and the one function that builds it from the three texts of
// a pack, through a fixed sequence of checks that accepts the whole pack or refuses it
// with exactly one code. The compiled-in pack and a pack folder go through the same checks.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "recognition_db/pack_records.h"
#include "text/regex.h"

namespace vkr::recognition_db {

// Refusal codes. A failure's details (file-system error, reading error, engine message)
// stay in Error::detail and never reach a caller's reply.
inline constexpr std::string_view kPackUnavailable = "RECOGNITION_PACK_UNAVAILABLE";
inline constexpr std::string_view kPackLimit = "RECOGNITION_PACK_LIMIT";
inline constexpr std::string_view kSchema = "RECOGNITION_SCHEMA";
inline constexpr std::string_view kPolicy = "RECOGNITION_POLICY";
inline constexpr std::string_view kHashMismatch = "RECOGNITION_HASH_MISMATCH";
inline constexpr std::string_view kSourceUrl = "RECOGNITION_SOURCE_URL";
inline constexpr std::string_view kDuplicateSource = "RECOGNITION_DUPLICATE_SOURCE";
inline constexpr std::string_view kDuplicateSignature = "RECOGNITION_DUPLICATE_SIGNATURE";
inline constexpr std::string_view kSourceMissing = "RECOGNITION_SOURCE_MISSING";
inline constexpr std::string_view kSourceUnavailableOrConflict = "RECOGNITION_SOURCE_UNAVAILABLE_OR_CONFLICT";
inline constexpr std::string_view kPattern = "RECOGNITION_PATTERN";

// Limits of one pack.
inline constexpr std::size_t kMaxManifestBytes = 16'384;
inline constexpr std::size_t kMaxSourcesBytes = 262'144;
inline constexpr std::size_t kMaxSignaturesBytes = 262'144;
inline constexpr std::uint64_t kMaxPackFileBytes = 262'144;
inline constexpr std::size_t kMaxSources = 256;
inline constexpr std::size_t kMaxSignatures = 512;
inline constexpr std::size_t kMaxPatternBytes = 1'024;
inline constexpr std::uint32_t kMaxPriority = 1'000;

// Fixed words of the pack format.
inline constexpr std::string_view kRecognitionOnlyPurpose = "RECOGNITION_ONLY_NO_HARDWARE";
inline constexpr std::string_view kNoComponentMapping = "NO_COMPONENT_MAPPING";
inline constexpr std::string_view kPreambleContext = "DORER_PREAMBLE";
inline constexpr std::string_view kResetContext = "RESET_RECORD";
inline constexpr std::string_view kReviewed = "RECOGNITION_ONLY_REVIEWED";
inline constexpr std::string_view kResearchOnly = "RESEARCH_ONLY";
inline constexpr std::string_view kSourceUnavailableStatus = "SOURCE_UNAVAILABLE";
inline constexpr std::string_view kSourcesFileName = "sources.json";
inline constexpr std::string_view kSignaturesFileName = "signatures.json";
inline constexpr std::string_view kManifestFileName = "manifest.json";

// Words of the recognition record that its readers (OCR observations, triage) test for.
inline constexpr std::string_view kFamilyInsufficient = "INSUFFICIENT";  // no panic text
inline constexpr std::string_view kFamilyOther = "OTHER_DORER";          // no signature matched
inline constexpr std::string_view kRawLiteralOnly = "RAW_LITERAL_ONLY";
inline constexpr std::string_view kAopLiteralObservationsOnly = "AOP_LITERAL_OBSERVATIONS_ONLY";
// The kinds of the literal items of an AOP observation.
inline constexpr std::string_view kAopEigerAssert = "EIGER_ASSERT";
inline constexpr std::string_view kAopI2cscmController = "I2CSCM_CONTROLLER";
inline constexpr std::string_view kAopPearlPulse = "PEARL_PULSE";
inline constexpr std::string_view kAopOutboxNotReady = "OUTBOX_NOT_READY";

struct CompiledSignature {
    Signature signature;
    text::Regex compiled_pattern;
};

// Immutable once built; shared by reference count and read from any thread without a lock.
struct RecognitionPack {
    Manifest manifest;
    std::vector<CompiledSignature> signatures;  // file order: the order the matcher walks
    std::string manifest_sha256;                // the pack's identity
    std::map<std::string, Source, std::less<>> sources;  // by id, in byte order
};

using RecognitionPackHandle = std::shared_ptr<const RecognitionPack>;

// The texts, borrowed, in the order manifest, sources, signatures.
struct PackTexts {
    std::string_view manifest;
    std::string_view sources;
    std::string_view signatures;
};

// Runs every check in order; the first that fails decides the code.
Result<RecognitionPack> load_recognition_pack(const PackTexts& texts);

// How pack patterns are compiled: written in our own wording (a "DORER" in a pattern also
// reads a report's "PANIC") and searched under the regex match limits, so a folder pack's
// pattern cannot run away on a long report.
text::RegexOptions pack_pattern_options();

}  // namespace vkr::recognition_db
