/*
 * Binds the real pack opener, store opener and action dispatcher into one FastService. The pack is
 * opened first; the store opener then derives the store's knowledge from it and adds the
 * recognition source it captured.
 */
#include "fast_runtime/service.h"

#include <utility>

#include "fast_diagnosis/fast_dispatch.h"
#include "fast_diagnosis/fast_store.h"
#include "fast_runtime/pinned_knowledge_pack.h"
#include "knowledge/pack_records.h"

namespace vkr {

FastService fast_service(recognition_db::PackSource recognition) {
    return {
        .open_knowledge_pack = open_research_knowledge_pack,
        .open_fast_store = [recognition = std::move(recognition)](
                               const std::filesystem::path& store_path,
                               std::shared_ptr<const knowledge::LoadedKnowledgePack> pack)
            -> Result<std::shared_ptr<fast::FastStore>> {
            // Checked before `*pack` is dereferenced below: an opener can succeed and still hand
            // over a null pointer.
            if (!pack) return fail("SOURCE_UNAVAILABLE", "no research pack was handed over");
            return fast::open_fast_store(fast::FastContext{
                .database_path = store_path,
                .knowledge = std::make_shared<const fast::FastKnowledge>(fast::fast_knowledge_of(*pack)),
                .recognition = recognition});
        },
        .fast_action_dispatch = fast::fast_action_dispatch,
    };
}

}  // namespace vkr
