/*
 * Turns a draft that passes the rules into a JSON bundle named by its own hash, stores it in
 * SQLite and proves it again on every read. A save checks the draft, serialises and hashes it into
 * the id, classifies its text, seals the whole with a second digest and only then opens the store.
 * A read fetches the row's text, parses it and recomputes both digests from the parsed value. Both
 * ways go through open_input_store, so the tables exist before the first statement, and both
 * answer a storage error when memory runs out.
 */
#include "input_runtime/input_store.h"

#include <new>
#include <string>
#include <vector>

#include "data_path/data_path.h"
#include "input_runtime/classification.h"
#include "input_runtime/draft_rules.h"
#include "input_runtime/input_text.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

constexpr std::string_view kStorageError = "INPUT_STORAGE_ERROR";
constexpr std::string_view kNotFound = "INPUT_BUNDLE_NOT_FOUND";
constexpr std::string_view kHashMismatch = "INPUT_BUNDLE_HASH_MISMATCH";

// The detail keeps the cause whole (an odd side file names itself there), for the log.
std::unexpected<Error> storage_error(const Error& cause) {
    return fail(std::string(kStorageError), cause.code + " " + cause.detail);
}

// The hash is taken over the compact text, whose keys stand in byte order, so neither member order
// nor white space in a stored payload alters a digest.
std::string canonical_digest(const json::Value& value) { return text::sha256_hex(json::compact_json_text(value)); }

Result<json::Value> build_bundle(Draft draft, const recognition_db::PackSource& packs) {
    // The rules come first, so a refused draft costs no hashing and no classification. The
    // summaries hold each artifact's size and SHA-256 in place of its bytes.
    std::vector<json::Value> summaries = VKR_TRY(check_draft_rules(draft, packs));
    json::Value draft_value = correction_draft_to_value(draft);
    // The artifacts now live in the draft's value; their copies in the record go at once.
    draft.artifacts = {};
    // Taken before the draft's value is moved into the bundle. It covers the draft alone, so the
    // classification never enters the id.
    std::string id = canonical_digest(draft_value);

    json::Object validation = std::move(VKR_TRY(classify_log_input(draft.corrected_text, draft.method, packs)).as_object());
    // CR LF line ends alone do not make a text the technician's own.
    if (with_lf_line_ends(draft.original_text) != with_lf_line_ends(draft.corrected_text)) {
        // Takes the place of the source type the classification gave; data_state is a member that
        // unedited texts do not get.
        validation.insert("source_type", json::Value("USER_INTERPRETATION"));
        validation.insert("data_state", json::Value("USER_CORRECTED_TEXT"));
    }
    json::Value bundle = json::Object{{"artifacts", json::Array(std::make_move_iterator(summaries.begin()),
                                                  std::make_move_iterator(summaries.end()))},
                        {"draft", std::move(draft_value)},
                        {"id", std::move(id)},
                        {"schema_version", 1},
                        {"uploaded", false},
                        {"validation", json::Value(std::move(validation))},
                        {"verified", false}};
    // Hashed while the member is still absent; checked_bundle has to take it out again to reach
    // the same text.
    std::string payload_sha256 = canonical_digest(bundle);
    bundle.as_object().insert("payload_sha256", json::Value(std::move(payload_sha256)));
    return bundle;
}

Status insert_bundle(const std::filesystem::path& path, const json::Value& bundle,
                     std::chrono::milliseconds busy_timeout) {
    store::Connection connection = VKR_TRY(open_input_store(path, busy_timeout));
    const std::string payload = json::compact_json_text(bundle);
    // A draft saved before meets its own id in the primary key. OR IGNORE lets that pass as a
    // success, where a plain INSERT would fail and an UPDATE would be aborted by the trigger.
    auto insert = connection.prepare("INSERT OR IGNORE INTO input_bundles VALUES(?,?)");
    if (!insert) return storage_error(insert.error());
    if (auto bound = insert->bind_all(bundle.get("id")->as_string(), payload); !bound) return storage_error(bound.error());
    if (auto ran = insert->run(); !ran) return storage_error(ran.error());
    return ok();
}

// The checks run from the outside in: the payload's digest, the id the object claims, then the
// draft's own hash. A draft altered along with its payload digest gets past the first two and
// fails at the third.
Result<json::Value> checked_bundle(std::string_view payload, std::string_view id) {
    auto parsed = json::json_value_from_str(payload);
    if (!parsed) return storage_error(parsed.error());
    json::Value bundle = std::move(*parsed);

    // The digest covers the object without its own member: taken out for the hash and put
    // back, rather than hashing a copy of a payload that may hold 20 MiB of files.
    std::optional<json::Value> stored_digest;
    // JSON that is no object, such as [], leaves stored_digest empty and so ends as a hash
    // mismatch.
    json::Object* object = bundle.if_object();
    if (object) {
        if (json::Value* digest = object->find("payload_sha256")) {
            // Moved out before the erase, which ends the member that `digest` points at.
            stored_digest = std::move(*digest);
            object->erase("payload_sha256");
        }
    }
    const std::string payload_digest = canonical_digest(bundle);
    // Copied rather than moved, since the comparison below still reads it.
    if (stored_digest) object->insert("payload_sha256", *stored_digest);
    if (!stored_digest || !stored_digest->is_string() || stored_digest->as_string() != payload_digest) {
        return fail(std::string(kHashMismatch), "payload_sha256");
    }
    const json::Value* stored_id = bundle.get("id");
    if (!stored_id || !stored_id->is_string() || stored_id->as_string() != id) {
        return fail(std::string(kHashMismatch), "id");
    }
    const json::Value* draft = bundle.get("draft");
    if (canonical_digest(draft ? *draft : json::Value()) != id) return fail(std::string(kHashMismatch), "draft");
    return bundle;
}

}  // namespace

Result<std::filesystem::path> input_store_path() { return VKR_TRY(resolve_data_dir()) / kInputStoreFile; }

Result<store::Connection> open_input_store(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    store::OpenOptions options;
    options.mode = store::OpenMode::ReadWriteCreate;
    options.busy_timeout = busy_timeout;
    auto connection = store::Connection::open(path.string(), options);
    if (!connection) return storage_error(connection.error());
    // SQLite may not look at a file's content until a statement needs it, so a file that is no
    // database can pass the opening and fail here.
    if (auto schema = connection->exec(kInputStoreSchema); !schema) return storage_error(schema.error());
    return connection;
}

Result<json::Value> write_input_bundle(const std::filesystem::path& path, Draft draft,
                                       const recognition_db::PackSource& packs, std::chrono::milliseconds busy_timeout) {
    // A draft holds up to 20 MiB of files, copied a few times over on the way to the row;
    // running out of memory there is a failed save, not a fault that breaks the data gate.
    try {
        // The bundle is complete before the store is opened, so a refused draft does not even
        // create the file.
        json::Value bundle = VKR_TRY(build_bundle(std::move(draft), packs));
        VKR_TRY(insert_bundle(path, bundle, busy_timeout));
        return bundle;
    } catch (const std::bad_alloc&) {
        return fail(std::string(kStorageError), "out of memory");
    }
}

Result<json::Value> read_input_bundle(const std::filesystem::path& path, std::string_view id,
                                      std::chrono::milliseconds busy_timeout) {
    try {
        // Opening creates a missing store, so a read can leave an empty one behind before it
        // answers that the bundle is not found.
        store::Connection connection = VKR_TRY(open_input_store(path, busy_timeout));
        auto select = connection.prepare("SELECT payload FROM input_bundles WHERE id=?");
        if (!select) return fail(std::string(kNotFound), select.error().code);
        if (auto bound = select->bind_text(1, id); !bound) return fail(std::string(kNotFound), bound.error().code);
        auto row = select->step();
        if (!row || !*row) return fail(std::string(kNotFound));
        auto payload = select->column_text_view(0);
        if (!payload) return fail(std::string(kNotFound), payload.error().code);
        // The view points into the statement's current row, so it is parsed while `select` is
        // alive and has not stepped on.
        return checked_bundle(*payload, id);
    } catch (const std::bad_alloc&) {
        return fail(std::string(kStorageError), "out of memory");
    }
}

}  // namespace vkr::input
