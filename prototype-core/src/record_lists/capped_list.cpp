/*
 * Writes a capped list into a reply object and adds the flag key only when entries were turned
 * away.
 */
#include "record_lists/capped_list.h"

#include <utility>

namespace vkr::records {

std::string limit_reached_key(std::string_view list_key) {
    return std::string(list_key) + "_limit_reached";
}

void insert_capped(json::Object& object, std::string_view key, json::Array entries, bool limit_reached) {
    object.insert(std::string(key), json::Value(std::move(entries)));
    if (limit_reached) object.insert(limit_reached_key(key), true);
}

void insert_capped(json::Object& object, std::string_view key, CappedArray list) {
    const bool limit_reached = list.limit_reached();
    // Empties only this function's own `list`; callers spare a copy by moving theirs in.
    insert_capped(object, key, list.take(), limit_reached);
}

}  // namespace vkr::records
