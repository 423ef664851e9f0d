#pragma once
// The research registry's database: sources, case candidates, relations between sources
// and review events, each table append-only (a row is never changed or removed; a review is
// a new event, and the newest event of a candidate is its review state).
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "store/connection.h"

namespace vkr::research {

inline constexpr std::string_view kRegistryFileName = "research-registry-v1.sqlite";

// "VKRR" read as a big-endian 32-bit number.
inline constexpr std::int64_t kRegistryApplicationId = 1447776850;
inline constexpr std::int64_t kRegistryUserVersion = 1;

inline constexpr std::string_view kDatabaseError = "RESEARCH_DATABASE_ERROR";

// Opens (creating when missing) the registry file and makes its tables. A database of
// another program that already holds tables: "FOREIGN_DATABASE_REJECTED"; one of a later
// version: "RESEARCH_DATABASE_ERROR", as is any failure of SQLite.
Result<store::Connection> open_registry_db(std::string_view path);

}  // namespace vkr::research
