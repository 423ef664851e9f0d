/*
 * Picks a fixed reply by comparing the action's text alone; the updater and the data are unnamed
 * parameters, so neither can affect the answer or be changed.
 */
#include "updater/updater.h"

#include <string>

#include "base/versions.h"

namespace vkr {

Result<json::Value> updater_dispatch(const shell::Updater&, std::string_view action, const json::Value&) {
    if (action == "guard" || action == "ready") return json::Value(json::Object{{"disabled", true}});
    if (action == "status") {
        return json::Value(json::Object{
            {"busy", false},
            {"disabled", true},
            {"phase", "disabled"},
            {"version", std::string(kAppVersion)},
        });
    }
    return fail("UPDATE_DISABLED");
}

}  // namespace vkr
