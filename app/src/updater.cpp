/*
 * Builds the updater's initial state and answers its actions from constants; dispatch leaves the
 * updater and data unnamed, so replies need no lock or call order.
 */
#include "updater.h"

#include "base/versions.h"

namespace vkr {

std::unique_ptr<Updater> new_updater_state() { return std::make_unique<Updater>(); }

Result<json::Value> updater_dispatch(const Updater&, std::string_view action, const json::Value&) {
    if (action == "guard" || action == "ready") return json::Value(json::Object{{"disabled", true}});
    if (action == "status") {
        return json::Value(json::Object{
            {"busy", false},
            {"disabled", true},
            {"phase", "disabled"},
            {"version", std::string(kAppVersion)},
        });
    }
    // An empty action or "Status" ends here too.
    return fail("UPDATE_DISABLED");
}

}  // namespace vkr
