#pragma once
// prototype_dispatch: the owner workspace's entry. It takes the data gate first. In a
// technician's program it then answers "PROTOTYPE_DEBUG_ONLY" without reading the request.
// In owner mode (VKR_OWNER_MODE=1 at start) it routes the request by its `action`:
// "workflow_" actions to the step-by-step workflow on its own session journal,
// "research_" actions to the research registry, and every other request, `action` and
// `data` unchanged, to the atlas entry on "dorer-atlas.sqlite". Each store lives in the
// data directory and is opened for the call.
#include "fast_runtime/command.h"
#include "shell/command.h"

namespace vkr {

// The workflow sessions' journal: the engine's journal format, holding workflow sessions
// only, so that they never mix with fast diagnosis sessions.
inline constexpr std::string_view kWorkflowJournalFile = "diagnostic-workflow-v1.sqlite";

// Reads owner mode from the environment, once, as the bridge does at start; the research
// import reads the knowledge pack beside the program.
shell::Command prototype_dispatch_command();
// Owner mode given; the research import reads the knowledge pack beside the program.
shell::Command prototype_dispatch_command(bool owner_mode);
// `pack_home`: where the "knowledge-pack" folder that the research import reads is found.
shell::Command prototype_dispatch_command(bool owner_mode, KnowledgePackHome pack_home);

}  // namespace vkr
