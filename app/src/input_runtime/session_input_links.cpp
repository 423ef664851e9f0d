/*
 * Brackets a fast action with work on the input store: the half before it can refuse the action
 * and rewrites its arguments, the half after it adds to the reply. The bundle id answered by
 * resolve_session_input_reference has to be handed on to link_session_input_bundle, which writes
 * the link row from it. Each half reads the correction chain afresh. Before the action a chain or
 * bundle that cannot be read stops it; afterwards the same failure ends as an error in the reply's
 * provenance.
 */
#include "input_runtime/session_input_links.h"

#include <utility>

#include "data_path/data_path.h"
#include "diagnostic/journal_store.h"
#include "input_runtime/correction_chain.h"
#include "input_runtime/input_store.h"

namespace vkr::input {
namespace {

// Actions that only read the session skip the checks before the action.
constexpr std::string_view kReadingActions[] = {"fast_get", "fast_notes", "fast_audit"};
// Exempt from the review refusal only: a note still needs a readable chain and a session text that
// matches.
constexpr std::string_view kNoteAction = "fast_record_note";
constexpr std::string_view kStartAction = "fast_start";

bool is_reading_action(std::string_view action) {
    for (std::string_view reading : kReadingActions) {
        if (action == reading) return true;
    }
    return false;
}

// Null when a key on the path is missing or the value at its end is not a string. The pointer
// leads into `value`, so it must not be used after `value` changes or goes away.
const json::String* text_at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) {
        at = at->get(key);
        if (!at) return nullptr;
    }
    return at->if_string();
}

// A missing key and a stored null read alike, so callers compare without testing for presence. The
// reference is to the member itself or to one shared null, hence `value` has to outlive it.
const json::Value& member_or_null(const json::Value& value, std::string_view key) {
    static const json::Value kNull;
    const json::Value* member = value.get(key);
    return member ? *member : kNull;
}

// The stored session's text must still be its bundle's corrected text.
Status check_session_input(std::string_view action, std::string_view session_id, const SessionLoader& load_session) {
    const std::filesystem::path store = VKR_TRY(input_store_path());
    const json::Value chain = VKR_TRY(read_correction_chain(store, session_id));
    // Comes after the chain has been read, so a chain that fails its read refuses notes as well.
    if (member_or_null(chain, "manual_review_required") == json::Value(true) && action != kNoteAction) {
        return fail("INPUT_CORRECTION_REVIEW_REQUIRED");
    }
    const diagnostic::Session session = VKR_TRY(load_session(VKR_TRY(resolve_data_dir()), session_id));
    if (const auto* reference = text_at(session.knowledge_snapshot, {"intake", "input_bundle_ref"})) {
        // The chain has just read and checked the linked bundle; a bundle of screenshots is
        // tens of megabytes, so the same one is not read twice.
        const json::Value& linked = member_or_null(chain, "bundle");
        // Null when the chain has no bundle; the snapshot's reference is then read on its own.
        const auto* linked_id = text_at(linked, {"id"});
        // Declared outside the branch because `bundle` may point at it until the comparison below.
        json::Value read;
        const json::Value* bundle = &linked;
        if (!linked_id || *linked_id != *reference) {
            read = VKR_TRY(read_input_bundle(store, *reference));
            bundle = &read;
        }
        const auto* corrected = text_at(*bundle, {"draft", "corrected_text"});
        if (!corrected || *corrected != session.source_text) return fail("INPUT_TEXT_MISMATCH");
    }
    return ok();
}

// Requires review, so a provenance that cannot be established makes link_session_input_bundle
// withhold the next test.
json::Value provenance_error(std::string_view code) {
    return json::Object{{"bundle", nullptr}, {"error", code}, {"manual_review_required", true}};
}

json::Value provenance_of(const json::Value& reply, std::string_view session_id) {
    Result<std::filesystem::path> store = input_store_path();
    if (!store) return provenance_error(store.error().code);
    Result<json::Value> chain = read_correction_chain(*store, session_id);
    if (!chain) return provenance_error(chain.error().code);
    const auto* reference = text_at(reply, {"snapshot", "intake", "input_bundle_ref"});
    if (!reference) return std::move(*chain);
    json::Object& provenance = chain->as_object();
    if (provenance["bundle"].is_null()) {
        // The link row was never written: the snapshot's reference still names the bundle.
        Result<json::Value> bundle = read_input_bundle(*store, *reference);
        if (!bundle) return provenance_error(bundle.error().code);
        provenance.insert("bundle", std::move(*bundle));
        provenance.insert("recovered_via_snapshot", true);
    }
    const auto* bundle_id = text_at(provenance["bundle"], {"id"});
    // Reached with a linked or a recovered bundle: a link row naming bundle A under a snapshot
    // naming B ends here.
    if (!bundle_id || *bundle_id != *reference) return provenance_error("INPUT_REFERENCE_MISMATCH");
    return std::move(*chain);
}

// Reading the bundle first keeps a row from being written for one that is absent or damaged.
Status write_link(const std::filesystem::path& store, std::string_view session_id, std::string_view bundle_id) {
    (void)VKR_TRY(read_input_bundle(store, bundle_id));
    store::Connection connection = VKR_TRY(open_input_store(store));
    store::Statement insert = VKR_TRY(connection.prepare("INSERT INTO input_links VALUES(?,?)"));
    VKR_TRY(insert.bind_all(session_id, bundle_id));
    return insert.run();
}

}  // namespace

Result<diagnostic::Session> load_journal_session(const std::filesystem::path& data_dir, std::string_view session_id) {
    store::Connection journal =
        VKR_TRY(diagnostic::open_diagnostic_journal_file((data_dir / "fast-diagnosis-vkr14.sqlite").string()));
    return diagnostic::load_session_journal(journal, session_id);
}

Result<std::optional<std::string>> resolve_session_input_reference(std::string_view action, json::Value& data,
                                                                   const SessionLoader& load_session) {
    // Tested by presence, so even a null member is refused.
    if (data.get("input_bundle_ref")) return fail("INPUT_REFERENCE_IS_NATIVE_ONLY");
    if (const auto* session_id = text_at(data, {"session_id"}); session_id && !is_reading_action(action)) {
        VKR_TRY(check_session_input(action, *session_id, load_session));
    }
    json::Object* members = data.if_object();
    if (!members) return std::optional<std::string>();
    // Taken out of `data` whatever its type: an id of 7 is dropped, and the action goes on as if
    // no bundle had been given.
    json::Value given;
    if (json::Value* id = members->find("input_bundle_id")) {
        given = std::move(*id);
        members->erase("input_bundle_id");
    }
    if (!given.is_string()) return std::optional<std::string>();

    std::string bundle_id = std::move(given.as_string());
    const json::Value bundle = VKR_TRY(read_input_bundle(VKR_TRY(input_store_path()), bundle_id));
    // From here `data` is changed even if the comparison below fails, so after an error it must
    // not be passed on to the action.
    members->insert("input_bundle_ref", bundle_id);
    if (member_or_null(data, "raw_text") != member_or_null(member_or_null(bundle, "draft"), "corrected_text")) {
        return fail("INPUT_TEXT_MISMATCH");
    }
    // A bundle classified as a full raw log keeps the page's source type; any other bundle
    // (an excerpt, OCR text, a corrected text) forces its own.
    const json::Value& classified = member_or_null(member_or_null(bundle, "validation"), "source_type");
    if (classified != json::Value("RAW_DORER_LOG")) members->insert("source_type", classified);
    return std::optional<std::string>(std::move(bundle_id));
}

Status link_session_input_bundle(json::Value& reply, std::string_view action,
                                 const std::optional<std::string>& bundle_id) {
    const auto* named = text_at(reply, {"session_id"});
    if (!named) return ok();
    // Copied because `named` points into `reply`, which the inserts below change.
    const std::string session_id = *named;
    if (action == kStartAction && bundle_id) {
        const std::filesystem::path store = VKR_TRY(input_store_path());
        // The session keeps the reference in its snapshot, from which the link is found
        // again; a row that cannot be written is a warning, not a failed start.
        if (!write_link(store, session_id, *bundle_id)) reply.as_object().insert("input_link_warning", kLinkWarning);
    }
    // Read after the link is written, so that a new session's own row is already found.
    json::Value provenance = provenance_of(reply, session_id);
    if (member_or_null(provenance, "manual_review_required") == json::Value(true)) {
        reply.as_object().insert("next_test", nullptr);
        reply.as_object().insert("engine_state", "MANUAL_REVIEW_REQUIRED");
    }
    reply.as_object().insert("input_provenance", std::move(provenance));
    return ok();
}

}  // namespace vkr::input
