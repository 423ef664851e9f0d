#pragma once
// Recognition under the pack in force, the way every caller outside this module wants it:
// the recognition result, or the code of the check that refused the pack (the caller then
// reports that code in place of a result, and never retries or falls back).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/signature_matching.h"

namespace vkr::recognition_db {

[[nodiscard]] std::expected<json::Value, std::string> recognize_with_active_pack(
    const PackSource& packs, std::string_view dorer_text, const json::Value& device_info,
    std::optional<std::string_view> reset_text = std::nullopt,
    std::optional<std::string_view> board_revision = std::nullopt, const SideObservers& observers = {});

}  // namespace vkr::recognition_db
