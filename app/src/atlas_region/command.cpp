/*
 * Turns a call's arguments into one region job: it reads them, passes the update guard, checks
 * their limits and hands the cut to a blocking thread.
 */
#include "atlas_region/command.h"

#include "shell/guards.h"

namespace vkr {
namespace {

constexpr std::string_view kFaultCode = "REGION_WORKER";

shell::Outcome atlas_region(const AtlasRegionService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string asset_id = VKR_TRY(args.text("assetId"));
    const std::uint32_t x = VKR_TRY(args.u32("x"));
    const std::uint32_t y = VKR_TRY(args.u32("y"));
    const std::uint32_t level = VKR_TRY(args.u32("level"));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    VKR_TRY(shell::update_guard(*updater));
    // 256 bytes and level 8 still pass, 257 or 9 do not; x and y go on unchecked, since their
    // range depends on the photo's scaled size.
    if (asset_id.size() > kMaxAtlasAssetIdBytes || level > kMaxRegionLevel) return fail("INVALID_REGION");
    // The service is captured by reference, so it must outlive the job; `mutable` lets the id be
    // moved out.
    return env.runtime.run_blocking(
        [&service, asset_id = std::move(asset_id), x, y, level]() mutable {
            return service.atlas_region_worker(std::move(asset_id), x, y, level);
        },
        kFaultCode);
}

}  // namespace

shell::Command atlas_region_command(AtlasRegionService service) {
    return {"atlas_region", shell::Runs::Async, kFaultCode, shell::bind_service(std::move(service), atlas_region),
            shell::Lane::Heavy};
}

}  // namespace vkr
