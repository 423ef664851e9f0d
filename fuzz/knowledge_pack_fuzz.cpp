// Any manifest text either fails to read or loads into one outcome per record with a status
// from the four, reasons on every status but a raw fact, and summary counts that add up.
// (The folder does not exist, so every artifact read fails the way a missing file does.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "knowledge/pack_loader.h"
#include "knowledge/pack_opening.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto pack = vkr::json::from_json_text<vkr::knowledge_loader::Pack>(text);
    if (!pack) return 0;
    const std::size_t records = pack->records.size();
    auto loaded = vkr::knowledge::load_knowledge_pack("/nonexistent-knowledge-pack", std::move(*pack), "digest");
    if (!loaded) return 0;
    if (loaded->record_outcomes.size() != records) __builtin_trap();
    for (const auto& outcome : loaded->record_outcomes) {
        const bool fact = outcome.status == "LOADED_RAW_FACT";
        if (fact != outcome.reasons.empty()) __builtin_trap();
        if (!fact && outcome.status != "RESEARCH_ONLY" && outcome.status != "DUPLICATE" &&
            outcome.status != "QUARANTINED") {
            __builtin_trap();
        }
    }
    if (!loaded->raw_fact_extractions.empty()) __builtin_trap();  // nothing could be read
    const vkr::json::Value summary = vkr::knowledge::research_pack_summary(*loaded);
    const std::uint64_t counted = summary.get("research_only")->unsigned_value() +
                                  summary.get("quarantined")->unsigned_value() +
                                  summary.get("duplicate")->unsigned_value();
    if (counted != records) __builtin_trap();
    return 0;
}
