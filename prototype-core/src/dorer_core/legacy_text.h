#pragma once
#include <string_view>

#include "dorer_core/dorer_log.h"

namespace vkr::dorer {

// The plain-text reading of a report in which no JSON value could be read: the panic text
// and the header labels, or `Unsupported` when no panic text is found. The caller applies
// the steps common to every form (file name, family, missing-panic note).
ParsedDorerLog read_legacy_text(std::string_view text);

}  // namespace vkr::dorer
