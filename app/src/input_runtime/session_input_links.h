#pragma once
// The input checks around every fast action. A session started from a stored input bundle
// is tied to it three ways - the bundle reference in its snapshot, its row of
// `input_links`, and its correction chain - and these checks keep the three consistent:
//   - before the action: a bundle reference made up by the page is refused, a given bundle
//     id becomes a verified reference (and may fix the source type), a session's text must
//     still be its bundle's text, and a session under correction review takes no action
//     but the reading ones and research notes;
//   - after it: a new session's link row is written, and every reply that names a session
//     carries its input provenance, with manual review forced while it is required.
// Both run under the data gate the fast action already holds; neither takes it again.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"
#include "json/value.h"

namespace vkr::input {

// The session's newest state from the session journal in the data directory.
using SessionLoader =
    std::function<Result<diagnostic::Session>(const std::filesystem::path& data_dir, std::string_view session_id)>;

// The program's loader: the journal file "fast-diagnosis-vkr14.sqlite" in `data_dir`, opened
// for the call (the journal's codes, or SQLite's message text).
Result<diagnostic::Session> load_journal_session(const std::filesystem::path& data_dir, std::string_view session_id);

inline constexpr std::string_view kLinkWarning = "LOOKUP_INDEX_NOT_WRITTEN_SNAPSHOT_REFERENCE_RETAINED";

// Changes `data` in place; answers the bundle id taken from `input_bundle_id`, if any.
Result<std::optional<std::string>> resolve_session_input_reference(std::string_view action, json::Value& data,
                                                                   const SessionLoader& load_session);

// Changes `reply` in place. Fails only when a new session is to be linked and the data
// directory cannot be had.
Status link_session_input_bundle(json::Value& reply, std::string_view action,
                                 const std::optional<std::string>& bundle_id);

}  // namespace vkr::input
