/*
 * Appends correction records to a per-session hash chain in the input store and reads a chain back
 * with its links recomputed. Both entry points open the store and leave the SQL to helpers, whose
 * failures come out under one storage code. Writer and reader share correction_digest, so a change
 * to what it hashes makes chains already stored fail to verify. The append reads just the latest
 * record, while the read-back walks the session's records from the first one.
 */
#include "input_runtime/correction_chain.h"

#include <new>
#include <optional>
#include <utility>

#include "input_runtime/input_store.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/transaction.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

constexpr std::string_view kStorageError = "INPUT_STORAGE_ERROR";

// The cause's code survives as the detail of the new error; the cause's own detail is not carried
// over.
std::unexpected<Error> storage_error(const Error& cause) { return fail(std::string(kStorageError), cause.code); }

// Lets the helpers pass store and JSON errors up raw and have them renamed once, at the call.
// Results not wrapped in it, such as those of verify_chain and read_input_bundle, keep their own
// codes.
template <typename T>
Result<T> or_storage_error(Result<T> result) {
    if (!result) return storage_error(result.error());
    return result;
}

// Null for a missing member and for one that is not a text, so callers treat both alike.
const json::String* text_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member ? member->if_string() : nullptr;
}

// The latest record's digest as stored; a record without a text digest links to "".
Result<std::string> latest_digest(store::Connection& connection, std::string_view session_id) {
    store::Statement latest = VKR_TRY(
        connection.prepare("SELECT payload FROM input_corrections WHERE session_id=? ORDER BY seq DESC LIMIT 1"));
    VKR_TRY(latest.bind_text(1, session_id));
    // No record yet: the first one links to the empty text, the same start verify_chain uses.
    if (!VKR_TRY(latest.step())) return std::string();
    const json::Value record = VKR_TRY(json::json_value_from_str(VKR_TRY(latest.column_text_view(0))));
    const auto* digest = text_member(record, "sha256");
    return digest ? digest->str() : std::string();
}

Result<json::Value> append_record(store::Connection& connection, std::string_view session_id, json::Value body) {
    // The write lock first, so that no other writer can link to the same previous record.
    store::Transaction transaction = VKR_TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string previous = VKR_TRY(latest_digest(connection, session_id));
    // Must come before the record is built, which moves both the body and the previous digest
    // away.
    std::string digest = correction_digest(previous, body);
    json::Value record = json::Object{
        {"body", std::move(body)},
        {"previous_sha256", std::move(previous)},
        {"sha256", std::move(digest)},
    };
    store::Statement insert = VKR_TRY(connection.prepare("INSERT INTO input_corrections(session_id,payload) VALUES(?,?)"));
    // The reader parses this text and writes the body out again to hash it, so the body has to
    // survive that round trip unchanged.
    VKR_TRY(insert.bind_all(session_id, json::compact_json_text(record)));
    VKR_TRY(insert.run());
    VKR_TRY(transaction.commit());
    return record;
}

// An unlinked session is a successful, empty optional; a failed Result means the query itself
// failed.
Result<std::optional<std::string>> linked_bundle_id(store::Connection& connection, std::string_view session_id) {
    store::Statement link = VKR_TRY(connection.prepare("SELECT bundle_id FROM input_links WHERE session_id=?"));
    VKR_TRY(link.bind_text(1, session_id));
    if (!VKR_TRY(link.step())) return std::optional<std::string>();
    return std::optional<std::string>(VKR_TRY(link.column_text(0)));
}

// Ascending seq is the order verify_chain needs. One payload that does not parse fails the whole
// read, before any link is checked.
Result<json::Array> stored_records(store::Connection& connection, std::string_view session_id) {
    store::Statement rows =
        VKR_TRY(connection.prepare("SELECT payload FROM input_corrections WHERE session_id=? ORDER BY seq"));
    VKR_TRY(rows.bind_text(1, session_id));
    json::Array records;
    VKR_TRY(rows.for_each_row([&](const store::Statement& row) -> Status {
        records.push_back(VKR_TRY(json::json_value_from_str(VKR_TRY(row.column_text_view(0)))));
        return ok();
    }));
    return records;
}

// `running` is the digest of the last record that passed. For records A and B, A must name "" as
// its previous digest and B must name A's; with A deleted, B's previous digest meets "" and the
// chain is refused.
Status verify_chain(const json::Array& records) {
    std::string running;
    for (const json::Value& record : records) {
        const auto* previous = text_member(record, "previous_sha256");
        if (!previous || *previous != running) return fail("INPUT_AUDIT_HASH_MISMATCH");
        // A record without a body is hashed as if the body were null, so it goes through the same
        // comparison.
        static const json::Value kNoBody;
        const json::Value* body = record.get("body");
        const auto* digest = text_member(record, "sha256");
        if (!digest || *digest != correction_digest(running, body ? *body : kNoBody)) {
            return fail("INPUT_AUDIT_HASH_MISMATCH");
        }
        running = *digest;
    }
    return ok();
}

}  // namespace

// With an empty previous digest and the body {"n":1}, the hashed text is :{"n":1}.
std::string correction_digest(std::string_view previous, const json::Value& body) {
    std::string chained(previous);
    chained += ':';
    json::write_json_compact(body, chained);
    return text::sha256_hex(chained);
}

Result<json::Value> append_input_correction(const std::filesystem::path& store, std::string_view session_id,
                                            json::Value body) {
    try {
        store::Connection connection = VKR_TRY(open_input_store(store));
        // A failed step leaves the transaction rolled back when it goes out of scope.
        return or_storage_error(append_record(connection, session_id, std::move(body)));
    } catch (const std::bad_alloc&) {
        return fail(std::string(kStorageError), "out of memory");
    }
}

Result<json::Value> read_correction_chain(const std::filesystem::path& store, std::string_view session_id) {
    try {
        store::Connection connection = VKR_TRY(open_input_store(store));
        const std::optional<std::string> bundle_id = VKR_TRY(or_storage_error(linked_bundle_id(connection, session_id)));
        json::Array records = VKR_TRY(or_storage_error(stored_records(connection, session_id)));
        // Checked before the bundle is read, so a broken chain is reported even if the linked
        // bundle is at fault too.
        VKR_TRY(verify_chain(records));
        json::Value bundle;
        if (bundle_id) bundle = VKR_TRY(read_input_bundle(store, *bundle_id));
        // Taken before the records are moved into the answer below.
        const bool corrected = !records.empty();
        return json::Value(json::Object{
            {"bundle", std::move(bundle)},
            {"corrections", std::move(records)},
            {"manual_review_required", corrected},
        });
    } catch (const std::bad_alloc&) {
        return fail(std::string(kStorageError), "out of memory");
    }
}

}  // namespace vkr::input
