#pragma once
// The runtime part of the image-import diagnostics a technician can export when screenshot
// or file import misbehaves: which build and which executable file run, whether the program
// runs from its own folder, whether a recognition pack lies beside it and whether the pack
// in force is sound. It names no path, file name, user, image or OCR text.
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "json/value.h"

namespace vkr::input {

// Where the report looks: the running executable (or why it could not be had) and the
// process's working folder (none when it cannot be read).
struct RuntimeFacts {
    Result<std::filesystem::path> executable;
    std::optional<std::filesystem::path> working_directory;
};

// The facts of this process.
RuntimeFacts this_process_facts();

// The report, or "INPUT_DIAGNOSTICS_UNAVAILABLE" when the executable cannot be named, read
// or placed in a folder. Reads the whole executable: call it on a blocking thread.
Result<json::Value> input_runtime_diagnostics(const RuntimeFacts& facts);

}  // namespace vkr::input
