#pragma once
// What every fast action reads besides the session journal: the store's database file (for
// the notes, on connections of their own), the research pack the store was opened with,
// and where the recognition pack in force is found.
#include <filesystem>
#include <memory>

#include "fast_diagnosis/fast_knowledge.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::fast {

struct FastContext {
    std::filesystem::path database_path;
    std::shared_ptr<const FastKnowledge> knowledge;
    recognition_db::PackSource recognition;
};

}  // namespace vkr::fast
