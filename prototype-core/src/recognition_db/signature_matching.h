#pragma once
// Signature matching: the literal text of one panic report against the signatures of a
// recognition pack, gated by review status and by device scope. The result reports
// literal text only - which signatures matched, where, what their gates held back, the
// family of the best match, and literal side observations of the panic preamble - and says
// in fixed fields that nothing about hardware follows from it.
//
// A pure function of its arguments and the pack: no state, no error result, safe on any
// number of threads over one shared pack.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "recognition_db/recognition_pack.h"
#include "smc_observation/smc_observation.h"

namespace vkr::recognition_db {

// The SMC sensor-array observation of the preamble; tests may hand in another observer to
// see what it is given.
using SmcObserver = json::Value (*)(std::string_view preamble);

struct SideObservers {
    SmcObserver smc_numeric_observe = smc::smc_numeric_observe;
};

// `dorer_text`: the panic text of the parsed report (UTF-8, possibly empty).
// `reset_text`: the text of a reset record; absent searches as the empty text.
// `device_info`: the device facts; `model_identifier`, `ios_version`, `ios_build` (texts)
//   and `conflicts` (array) are read, anything missing or of another kind is absent.
// `board_revision`: the device's board revision when the caller knows it.
json::Value recognize_dorer(const RecognitionPack& pack, std::string_view dorer_text,
                            std::optional<std::string_view> reset_text, const json::Value& device_info,
                            std::optional<std::string_view> board_revision,
                            const SideObservers& observers = {});

// Where the panic preamble ends: the header line of a watchdog-timeout report, else the
// first of the section markers that follow the panic message (backtrace, kext lists ...),
// else the whole text. ASCII letters are compared without case.
std::size_t dorer_preamble_end(std::string_view dorer_text);

// The AOP literal observation of a preamble (its first 512 characters only).
json::Value aop_literal_observation(std::string_view preamble);

// Counts over the whole pack, the same for every text.
json::Value recognition_inventory(const RecognitionPack& pack);

}  // namespace vkr::recognition_db
