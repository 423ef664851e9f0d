#pragma once
// The short-lived modes a first command-line argument selects. A mode does its one job and
// ends the process before anything of the desktop application (environment, restore,
// states, window) happens.
#include <span>
#include <string>

namespace vkr {

enum class ProgramMode { Desktop, BuildInfo, OcrQaEquivalent, OcrWorker };

// Looks only at the first argument after the program path, compared whole and with case;
// anything else (no argument, another text, "--opt=value") is the desktop application.
ProgramMode select_program_mode(std::span<const char* const> argv);

// {"schema":1,"version":"<application version>"} as compact JSON, without a line end.
std::string build_info_text();

}  // namespace vkr
