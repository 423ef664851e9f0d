/*
 * Builds small recognition packs for tests, in memory or on disk. JSON values for sources and
 * signatures are wrapped into file texts, a manifest is computed over the hashes of those texts,
 * and the three are handed to the loader or written to a folder. The defaults fit together: a
 * default signature cites SRC-A, and the default source list holds just that source. The manifest
 * matches only the texts it was computed from, so a test that edits a text afterwards must reseal
 * to get a matching pack, or leave it stale to provoke a hash mismatch.
 */
#pragma once
// Helpers for the recognition tests: small packs built from JSON values, a manifest sealed
// over the texts it pins, and a scratch folder for pack folders.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "json/value.h"
#include "json/writer.h"
#include "recognition_db/recognition_pack.h"
#include "text/sha256.h"

namespace vkr::recognition_db::test_support {

// Binary mode keeps the bytes exact, which matters because they are hashed. A file that cannot be
// opened yields an empty string and no error, so a wrong path shows up only later, in the test
// that uses the text.
inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content, so a shorter text leaves no tail of the old one. The parent folder
// must already exist.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The build has to define VKR_TEST_DATA_DIR as a string literal; `name` is a path relative to it
// and may include a subfolder.
inline std::string testdata(std::string_view name) {
    return read_bytes(std::filesystem::path(VKR_TEST_DATA_DIR) / name);
}

// A manifest that pins exactly these two texts.
inline std::string manifest_for(std::string_view sources, std::string_view signatures) {
    // The hashes cover the exact bytes, so even one added space in either text calls for a new
    // manifest.
    return R"({"schema_version":1,"pack_version":"test-pack","purpose":"RECOGNITION_ONLY_NO_HARDWARE",)"
           R"("files":{"sources.json":")" +
           text::sha256_hex(sources) + R"(","signatures.json":")" + text::sha256_hex(signatures) +
           R"("},"hardware_mappings":0,"verified_repair_outcomes":0})";
}

// Writes out all nine members, with explicit nulls for the absent ones, so a test can vary the id
// or access status and leave the rest alone.
inline json::Value source_value(std::string id, std::string access_status = "BODY_READ") {
    return json::Object{{"id", std::move(id)},
                        {"url", nullptr},
                        {"access_status", std::move(access_status)},
                        {"accessed_on", "2026-10-24"},
                        {"evidence_level", "RAW_FACT"},
                        {"scope", ""},
                        {"rights", "INTERNAL_TEST_ONLY"},
                        {"artifact_sha256", nullptr},
                        {"artifact_filename", nullptr}};
}

// A reviewed, unscoped signature over the preamble that cites SRC-A.
inline json::Value signature_value(std::string id, std::string pattern, std::uint32_t priority = 50,
                                   std::string family = "TEST_FAMILY") {
    // A caller that passes its own source list must include SRC-A in it, or this signature cites a
    // source the pack does not hold.
    return json::Object{
        {"id", std::move(id)},
        {"version", "1"},
        {"family", std::move(family)},
        {"pattern", std::move(pattern)},
        {"context", "DORER_PREAMBLE"},
        {"priority", priority},
        {"model_identifiers", json::Value::empty_array()},
        {"commercial_models", json::Value::empty_array()},
        {"hardware_variant", nullptr},
        {"board_revision", nullptr},
        {"ios_versions", json::Value::empty_array()},
        {"builds", json::Value::empty_array()},
        {"numeric_semantics", "NO_COMPONENT_MAPPING"},
        {"technical_meaning", json::Object{{"en", "Literal test text."}, {"vi", "Văn bản thử."}}},
        {"hardware_hypotheses", json::Value::empty_array()},
        {"source_ids", json::Array{"SRC-A"}},
        {"evidence_level", "RAW_FACT_LITERAL_ONLY"},
        {"verification_status", "RECOGNITION_ONLY_REVIEWED"},
        {"conflicting_source_ids", json::Value::empty_array()},
        {"linked_case_ids", json::Value::empty_array()},
        {"change_history", json::Array{json::Object{{"at", "2026-10-24"}, {"action", "RECOGNITION_ONLY"}}}},
    };
}

inline std::string sources_text(json::Array sources) {
    return json::compact_json_text(json::Object{{"schema_version", 1}, {"sources", std::move(sources)}});
}

inline std::string signatures_text(json::Array signatures) {
    return json::compact_json_text(json::Object{{"schema_version", 1}, {"signatures", std::move(signatures)}});
}

inline std::string default_sources_text() { return sources_text({source_value("SRC-A")}); }

// The three texts of a pack, the manifest sealed over the other two.
struct PackFiles {
    // The texts can be edited freely, but the manifest does not follow: after changing `sources`
    // or `signatures` it still pins the old hashes until reseal() is called.
    std::string manifest;
    std::string sources;
    std::string signatures;

    static PackFiles sealed(std::string sources, std::string signatures) {
        // Braced initializers are evaluated left to right, so the manifest is computed from both
        // texts before they are moved into their fields. With the manifest later in the list, it
        // would hash strings already moved from.
        PackFiles files{manifest_for(sources, signatures), std::move(sources), std::move(signatures)};
        return files;
    }
    void reseal() { manifest = manifest_for(sources, signatures); }
    PackTexts texts() const { return PackTexts{manifest, sources, signatures}; }
};

// Seals the manifest over whatever is passed in, so a refusal comes from the content and not from
// a hash mismatch.
inline Result<RecognitionPack> load_signatures(json::Array signatures,
                                               json::Array sources = json::Array{source_value("SRC-A")}) {
    const PackFiles files = PackFiles::sealed(sources_text(std::move(sources)), signatures_text(std::move(signatures)));
    return load_recognition_pack(files.texts());
}

// Folds success and failure into one string, so a test can compare outcomes directly and a
// mismatch prints the actual code.
inline std::string code_of(const Result<RecognitionPack>& loaded) {
    return loaded ? std::string("LOADED") : loaded.error().code;
}

using ScratchFolder = ::vkr::test_support::ScratchDir;

// Creates missing parent folders and accepts an existing folder, whose three pack files are then
// overwritten. The manifest is written as it stands, so a stale one reaches the disk stale.
inline void write_pack_folder(const std::filesystem::path& folder, const PackFiles& files) {
    std::filesystem::create_directories(folder);
    write_bytes(folder / "manifest.json", files.manifest);
    write_bytes(folder / "sources.json", files.sources);
    write_bytes(folder / "signatures.json", files.signatures);
}

}  // namespace vkr::recognition_db::test_support
