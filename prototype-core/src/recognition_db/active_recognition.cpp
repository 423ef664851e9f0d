/*
 * Joins the choice of the pack in force to the matcher: each call asks for the active pack first,
 * and the matcher runs only when that succeeds.
 */
#include "recognition_db/active_recognition.h"

namespace vkr::recognition_db {

// Takes device_info before reset_text, while recognize_dorer takes them the other way round.
std::expected<json::Value, std::string> recognize_with_active_pack(const PackSource& packs,
                                                                   std::string_view dorer_text,
                                                                   const json::Value& device_info,
                                                                   std::optional<std::string_view> reset_text,
                                                                   std::optional<std::string_view> board_revision,
                                                                   const SideObservers& observers) {
    const Result<RecognitionPackHandle> pack = active_recognition_pack(packs);
    // Must come before the handle is dereferenced below; only the error's code is passed on.
    if (!pack) return std::unexpected(pack.error().code);
    // The handle keeps the pack alive for this call even if the folder changes meanwhile.
    return recognize_dorer(**pack, dorer_text, reset_text, device_info, board_revision, observers);
}

}  // namespace vkr::recognition_db
