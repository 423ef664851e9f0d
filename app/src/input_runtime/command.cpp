// input_action. Each action is a row: its name, the guards it passes, and its work. The rows
// are walked in one order for every call - the update guard (unless the row is exempt),
// then the data gate for the rows that work on the store or read files - so that an
// unknown action, too, is refused by a waiting update or restore before it is called
// unknown.
#include "input_runtime/command.h"

#include <array>

#include "input_runtime/actions.h"
#include "shell/guards.h"

namespace vkr {
namespace {

using input::ActionCall;

enum class Guards {
    None,           // read-only job and report actions: answered even while an update installs
    DataGate,       // reads the store without the update guard
    Update,         // work that touches no store, so it runs beside other commands' store work
    UpdateAndGate,  // store work and file reading
};

struct ActionRow {
    std::string_view name;
    Guards guards;
    Result<json::Value> (*run)(ActionCall& call);
};

Result<json::Value> ocr_action(ActionCall& call) {
    return call.service.ocr(call.runtime, call.jobs, std::move(call.data));
}
Result<json::Value> cancel_action(ActionCall& call) { return call.service.cancel(call.jobs, call.data); }
Result<json::Value> diagnostics_action(ActionCall& call) { return call.service.diagnostics(call.runtime); }
Result<json::Value> unknown_action(ActionCall&) { return fail("INPUT_ACTION_UNKNOWN"); }

constexpr auto kActions = std::to_array<ActionRow>({
    {"get", Guards::DataGate, input::get_action},
    {"cancel", Guards::None, cancel_action},
    {"diagnostics", Guards::None, diagnostics_action},
    {"ocr", Guards::Update, ocr_action},
    {"decode", Guards::Update, input::decode_action},
    {"classify", Guards::Update, input::classify_action},
    {"parse_ocr", Guards::Update, input::parse_ocr_action},
    {"image_group", Guards::Update, input::image_group_action},
    {"save", Guards::UpdateAndGate, input::save_action},
    {"validate", Guards::UpdateAndGate, input::validate_action},
    {"read_file", Guards::UpdateAndGate, input::read_file_action},
    {"correction", Guards::UpdateAndGate, input::correction_action},
});
constexpr ActionRow kUnknownAction{"", Guards::UpdateAndGate, unknown_action};

const ActionRow& action_row(std::string_view action) {
    for (const ActionRow& row : kActions) {
        if (row.name == action) return row;
    }
    return kUnknownAction;
}

Result<json::Value> run_action(const ActionRow& row, const shell::Updater& updater, ActionCall& call) {
    if (row.guards == Guards::Update || row.guards == Guards::UpdateAndGate) VKR_TRY(shell::update_guard(updater));
    if (row.guards == Guards::DataGate || row.guards == Guards::UpdateAndGate) {
        return shell::with_data_gate([&] { return row.run(call); });
    }
    return row.run(call);
}

struct InputCommandParts {
    InputService service;
    recognition_db::PackSource packs;
};

shell::Outcome input_action(const InputCommandParts& parts, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    shell::InputState* jobs = VKR_TRY(args.state("state", env.states.input.get()));
    shell::FastState* fast = VKR_TRY(args.state("fast", env.states.fast.get()));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    ActionCall call{parts.service, parts.packs, env.runtime, *jobs, *fast, std::move(data)};
    return run_action(action_row(action), *updater, call);
}

}  // namespace

// The actions that only look up a job or a stored bundle.
constexpr std::array<std::string_view, 3> kLightInputActions = {"get", "cancel", "diagnostics"};

shell::Command input_action_command(InputService service, recognition_db::PackSource packs) {
    InputCommandParts parts{std::move(service), std::move(packs)};
    return {"input_action", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(parts), input_action), shell::Lane::Heavy, kLightInputActions};
}

}  // namespace vkr
