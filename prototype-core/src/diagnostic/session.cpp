#include "diagnostic/session.h"

#include "json/writer.h"

namespace vkr::diagnostic {

Result<Session> read_session_json(json::TextReader& reader) { return json::read_json_at<Session>(reader); }
Result<Session> session_from_json_str(std::string_view text) { return json::from_json_text<Session>(text); }
Result<Session> session_from_json_value(const json::Value& value) { return json::from_json_value<Session>(value); }

void write_session_json(std::string& out, const Session& session) {
    // The source text is most of a payload (up to 2 MiB): room for it up front spares the
    // buffer its doublings and copies.
    out.reserve(out.size() + session.source_text.size() + 4096);
    json::write_json(out, session);
}
json::Value session_to_json_value(const Session& session) { return json::to_json_value(session); }
json::Value session_into_json_value(Session&& session) {
    const Session taken = std::move(session);
    return json::to_json_value(taken);
}

std::string journal_value_to_json_text(const json::Value& value) { return json::compact_json_text(value); }

}  // namespace vkr::diagnostic
