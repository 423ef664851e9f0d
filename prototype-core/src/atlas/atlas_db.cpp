/*
 * Opens the atlas's SQLite store and holds the queries that the atlas actions run on it. Opening
 * first judges whose file it is and how new its schema is, then creates missing tables and
 * append-only triggers, and last registers vkr_trim, which two of the later queries need. Most
 * lookups take the same path: prepare_bound binds the caller's texts, first_text or first_integer
 * takes one step, and the JSON text is parsed into a record. Since rows aren't changed in place,
 * the current state of a thing is its row with the highest seq. The queries on manual_events need
 * that table to exist already, as the creation batch doesn't make it.
 */
#include "atlas/atlas_db.h"

#include "atlas/row_collections.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace vkr::atlas {
namespace {

// SQLite keeps each CREATE statement's text as written, so the batch is fixed to the byte.
constexpr std::string_view kCreationBatch =
    "PRAGMA foreign_keys=ON;\n"
    "   BEGIN IMMEDIATE;\n"
    "   PRAGMA application_id=1447776819;\n"
    "   CREATE TABLE IF NOT EXISTS artifacts(sha256 TEXT PRIMARY KEY,raw_text TEXT NOT NULL,analysis TEXT NOT "
    "NULL,created_at TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS artifact_aliases(sha256 TEXT REFERENCES artifacts(sha256),filename TEXT NOT "
    "NULL,PRIMARY KEY(sha256,filename));\n"
    "   CREATE TABLE IF NOT EXISTS sources(id TEXT PRIMARY KEY,data TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS boards(id TEXT PRIMARY KEY,source_id TEXT NOT NULL REFERENCES sources(id),model "
    "TEXT NOT NULL,board_code TEXT NOT NULL,revision TEXT NOT NULL,data TEXT NOT "
    "NULL,UNIQUE(model,board_code,revision));\n"
    "   CREATE TABLE IF NOT EXISTS assets(id TEXT PRIMARY KEY,board_id TEXT NOT NULL REFERENCES boards(id),sha256 "
    "TEXT NOT NULL,side TEXT NOT NULL,bytes BLOB NOT NULL,data TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS points(id TEXT PRIMARY KEY,asset_id TEXT NOT NULL REFERENCES assets(id),data "
    "TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS source_reviews(seq INTEGER PRIMARY KEY AUTOINCREMENT,source_id TEXT NOT NULL "
    "REFERENCES sources(id),data TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS point_reviews(seq INTEGER PRIMARY KEY AUTOINCREMENT,point_id TEXT NOT NULL "
    "REFERENCES points(id),data TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS measurements(seq INTEGER PRIMARY KEY AUTOINCREMENT,point_id TEXT NOT NULL "
    "REFERENCES points(id),artifact_sha256 TEXT NOT NULL REFERENCES artifacts(sha256),data TEXT NOT NULL);\n"
    "   CREATE TABLE IF NOT EXISTS guided_events(seq INTEGER PRIMARY KEY AUTOINCREMENT,session_id TEXT NOT "
    "NULL,data TEXT NOT NULL); PRAGMA user_version=2; COMMIT;";

// The White_Space trim, callable from SQL, for lookups over stored technician texts.
constexpr store::FixedName kTrimFunction = "vkr_trim";

// The artifacts table is the odd one out: its key is sha256 instead of id, and its record is in
// the column analysis instead of data.
bool is_artifacts(store::FixedName table) { return table.text() == "artifacts"; }

std::string record_column(store::FixedName table) { return is_artifacts(table) ? "analysis" : "data"; }

// Values are bound, not pasted into the SQL, so quotes in an id do no harm. A statement that uses
// ?2 needs `second`; SQLite treats an unbound parameter as NULL, and a comparison with it matches
// no row.
Result<store::Statement> prepare_bound(store::Connection& db, std::string_view sql, std::string_view first,
                                       std::optional<std::string_view> second = std::nullopt) {
    store::Statement statement = VKR_TRY(as_database_error(db.prepare(sql)));
    VKR_TRY(as_database_error(statement.bind_text(1, first)));
    if (second) VKR_TRY(as_database_error(statement.bind_text(2, *second)));
    return statement;
}

// Column 0 of the first row as text, or none when there is no row.
Result<std::optional<std::string>> first_text(store::Statement& statement) {
    const bool has_row = VKR_TRY(as_database_error(statement.step()));
    if (!has_row) return std::optional<std::string>();
    return std::optional<std::string>(VKR_TRY(as_database_error(statement.column_text(0))));
}

Result<std::int64_t> first_integer(store::Statement& statement) {
    const bool has_row = VKR_TRY(as_database_error(statement.step()));
    // A count(*) yields a row even when it counts nothing, so for such queries a missing row means
    // that something went wrong, not that the answer is zero.
    if (!has_row) return fail("DATABASE_ERROR", "no row");
    return as_database_error(statement.column_int64(0));
}

// Keeps two outcomes apart: no row gives an empty optional, while a row whose text can't be parsed
// gives an error.
Result<std::optional<json::Value>> parse_optional_record(const std::optional<std::string>& text) {
    if (!text) return std::optional<json::Value>();
    return std::optional<json::Value>(VKR_TRY(parse_atlas_record(*text)));
}

// A missing member and one that isn't text both give null. The pointer leads into `record`, so it
// must not outlive it.
const json::String* member_text(const json::Value& record, std::string_view key) {
    const json::Value* member = record.get(key);
    return member ? member->if_string() : nullptr;
}

}  // namespace

std::string_view atlas_creation_batch() { return kCreationBatch; }

// For "boards" this makes the triggers boards_no_update and boards_no_delete. Inserts stay free,
// so a correction has to be a new row. Table names can't be bound as parameters, which is why the
// name is joined into the text and comes as a FixedName.
std::string atlas_trigger_batch(store::FixedName table) {
    const std::string name(table.text());
    return "CREATE TRIGGER IF NOT EXISTS " + name + "_no_update BEFORE UPDATE ON " + name +
           " BEGIN SELECT RAISE(ABORT,'append_only'); END; CREATE TRIGGER IF NOT EXISTS " + name +
           "_no_delete BEFORE DELETE ON " + name + " BEGIN SELECT RAISE(ABORT,'append_only'); END;";
}

Result<store::Connection> open_atlas_db_file(const std::filesystem::path& path) {
    store::OpenOptions options;
    options.mode = store::OpenMode::ReadWriteCreate;
    // The creation batch takes the write lock on each open, even when the tables exist. With the
    // timeout, an open waits up to 5 seconds for another writer instead of failing at once.
    options.busy_timeout = std::chrono::milliseconds(5000);
    store::Connection connection = VKR_TRY(as_database_error(store::Connection::open(path.native(), options)));
    return open_atlas_db(std::move(connection));
}

Result<store::Connection> open_atlas_db(store::Connection connection) {
    // Both identity queries run before either answer is judged; neither writes.
    const std::int64_t application_id = VKR_TRY(as_database_error(connection.query_int64("PRAGMA application_id")));
    // Names starting with sqlite_ are left out because SQLite makes such tables itself, for
    // example sqlite_sequence for AUTOINCREMENT.
    const std::int64_t user_tables = VKR_TRY(as_database_error(
        connection.query_int64("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")));
    // An id of 0 is SQLite's default, so it is accepted just for a file with no tables: 0 with 0
    // tables is new, 0 with 3 tables is someone else's. kAtlasApplicationId must equal the number
    // in the creation batch, or a store would be rejected the second time it is opened.
    const bool accepted = application_id == 0 ? user_tables == 0 : application_id == kAtlasApplicationId;
    if (!accepted) return fail("FOREIGN_DATABASE_REJECTED");
    // This check must come before the batch, which sets user_version to 2 and would mark a newer
    // store as an older one. A lower version passes and gains the tables it lacks; existing tables
    // keep their columns.
    const std::int64_t user_version = VKR_TRY(as_database_error(connection.query_int64("PRAGMA user_version")));
    if (user_version > kAtlasUserVersion) return fail("NEWER_DATABASE_SCHEMA");
    // A failure after the batch's BEGIN IMMEDIATE leaves that transaction open; the
    // connection closes on the way out and discards it.
    VKR_TRY(as_database_error(connection.exec(kCreationBatch)));
    // The triggers need their tables, so they follow the batch. They run outside its transaction,
    // and IF NOT EXISTS lets the next open add those that an interrupted run didn't reach.
    for (store::FixedName table : kAtlasTables) VKR_TRY(as_database_error(connection.exec(atlas_trigger_batch(table))));
    // SQLite doesn't store such functions in the file, so each new connection has to define it
    // again.
    VKR_TRY(as_database_error(connection.define_text_view_function(kTrimFunction, text::trim_white_space)));
    return connection;
}

// A key without a row gives NOT_FOUND, and a row that can't be parsed gives the parser's error, so
// callers can tell a wrong id from a damaged record.
Result<json::Value> select_row_where(store::Connection& db, store::FixedName table, std::string_view id) {
    const std::string sql = is_artifacts(table) ? "SELECT analysis FROM artifacts WHERE sha256=?1"
                                                : "SELECT data FROM " + std::string(table.text()) + " WHERE id=?1";
    store::Statement statement = VKR_TRY(prepare_bound(db, sql, id));
    const std::optional<std::string> text = VKR_TRY(first_text(statement));
    if (!text) return fail("NOT_FOUND");
    return parse_atlas_record(*text);
}

namespace {

// With deletes blocked, a new row gets a higher rowid than those before it, so this is the order
// of insertion. In the tables with a seq column, rowid and seq are the same number.
Result<store::Statement> all_rows_statement(store::Connection& db, store::FixedName table) {
    const std::string sql =
        "SELECT " + record_column(table) + " FROM " + std::string(table.text()) + " ORDER BY rowid";
    return as_database_error(db.prepare(sql));
}

}  // namespace

Result<std::vector<json::Value>> select_all_rows(store::Connection& db, store::FixedName table) {
    store::Statement statement = VKR_TRY(all_rows_statement(db, table));
    return collect_atlas_rows(statement);
}

// Runs the same SQL as select_all_rows, so the two lists match row by row as long as nothing is
// inserted between the calls.
Result<std::vector<json::Value>> select_all_rows_as_written(store::Connection& db, store::FixedName table) {
    store::Statement statement = VKR_TRY(all_rows_statement(db, table));
    return collect_atlas_rows_as_written(statement);
}

// Works for tables that have a seq column. If one point has rows with seq 4 and 9, the record of 9
// is returned; an empty optional means that there is no row for the id yet.
Result<std::optional<json::Value>> select_latest_review_data(store::Connection& db, store::FixedName table,
                                                             store::FixedName key_column, std::string_view id) {
    const std::string sql = "SELECT data FROM " + std::string(table.text()) + " WHERE " +
                            std::string(key_column.text()) + "=?1 ORDER BY seq DESC LIMIT 1";
    store::Statement statement = VKR_TRY(prepare_bound(db, sql, id));
    return parse_optional_record(VKR_TRY(first_text(statement)));
}

Result<std::optional<std::string>> query_asset_bytes(store::Connection& db, std::string_view asset_id) {
    store::Statement statement = VKR_TRY(prepare_bound(db, "SELECT bytes FROM assets WHERE id=?1", asset_id));
    const bool has_row = VKR_TRY(as_database_error(statement.step()));
    if (!has_row) return std::optional<std::string>();
    const std::span<const std::byte> bytes = VKR_TRY(as_database_error(statement.column_blob_view(0)));
    // The view points into SQLite's memory and ends with the statement, so the bytes are copied
    // before returning. The length is passed explicitly because a picture may contain zero bytes.
    return std::optional<std::string>(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// SQLite measures the blob, so the picture isn't copied out. An unknown id leaves no row and so
// gives DATABASE_ERROR, unlike query_asset_bytes, which returns an empty optional.
Result<std::int64_t> query_asset_length(store::Connection& db, std::string_view asset_id) {
    store::Statement statement = VKR_TRY(prepare_bound(db, "SELECT length(bytes) FROM assets WHERE id=?1", asset_id));
    return first_integer(statement);
}

// The sha256 column isn't unique, so the same picture imported twice counts as 2.
Result<std::int64_t> count_assets_with_sha256(store::Connection& db, std::string_view sha256) {
    store::Statement statement = VKR_TRY(prepare_bound(db, "SELECT count(*) FROM assets WHERE sha256=?1", sha256));
    return first_integer(statement);
}

Result<std::optional<std::string>> latest_manual_event_text(store::Connection& db, std::string_view entity) {
    store::Statement statement = VKR_TRY(
        prepare_bound(db, "SELECT data FROM manual_events WHERE entity=?1 ORDER BY seq DESC LIMIT 1", entity));
    return first_text(statement);
}

// Turns the empty optional of latest_manual_event_text into NOT_FOUND, for callers that can't go
// on without an event.
Result<json::Value> latest_manual_event(store::Connection& db, std::string_view entity) {
    const std::optional<std::string> text = VKR_TRY(latest_manual_event_text(db, entity));
    if (!text) return fail("NOT_FOUND");
    return parse_atlas_record(*text);
}

// The asset id is looked up inside the JSON text. json_extract raises an error on malformed JSON,
// so one damaged row that the search reaches fails the query instead of being skipped.
Result<std::optional<std::string>> query_latest_manual_import(store::Connection& db, std::string_view asset_id) {
    store::Statement statement = VKR_TRY(prepare_bound(db,
                                                       "SELECT data FROM manual_events WHERE kind='manual_import' AND "
                                                       "json_extract(data,'$.asset_id')=?1 ORDER BY seq DESC LIMIT 1",
                                                       asset_id));
    return first_text(statement);
}

// The stored case_ref is trimmed but the argument isn't, so the caller must pass it trimmed: " K7
// " in a row is found by "K7", not by " K7 ". The asset id has to match exactly.
Result<std::optional<std::string>> query_annotation_entity(store::Connection& db, std::string_view case_ref,
                                                           std::string_view asset_id) {
    store::Statement statement = VKR_TRY(prepare_bound(
        db,
        "SELECT entity FROM manual_events WHERE kind='manual_annotation_save' AND "
        "vkr_trim(json_extract(data,'$.case_ref'))=?1 AND json_extract(data,'$.asset_id')=?2 ORDER BY seq DESC LIMIT 1",
        case_ref, asset_id));
    return first_text(statement);
}

// Both arguments must come trimmed, as only the stored side goes through vkr_trim. A result above
// 0 means that this pack_id and version were saved before.
Result<std::int64_t> count_pack_versions(store::Connection& db, std::string_view pack_id, std::string_view version) {
    store::Statement statement = VKR_TRY(prepare_bound(db,
                                                       "SELECT count(*) FROM manual_events WHERE kind='manual_pack_save' "
                                                       "AND vkr_trim(json_extract(data,'$.pack_id'))=?1 AND "
                                                       "vkr_trim(json_extract(data,'$.version'))=?2",
                                                       pack_id, version));
    return first_integer(statement);
}

Result<json::Value> insert_guided_event(store::Connection& db, std::string_view session_id, const json::Value& event) {
    // The text is a named local declared before the statement, so it is still alive when the
    // statement runs.
    const std::string text = json::compact_json_text(event);
    store::Statement statement =
        VKR_TRY(prepare_bound(db, "INSERT INTO guided_events(session_id,data) VALUES(?1,?2)", session_id, text));
    VKR_TRY(as_database_error(statement.run()));
    return event;
}

// Follows a marker event to its board through two records: the event names the photo, and the
// photo's JSON names the board. A deleted or non-marker event gives INVALID_MARKER, and a broken
// link further on gives NOT_FOUND.
Result<json::Value> marker_event_board(store::Connection& db, const json::Value& event) {
    const json::Value* deleted = event.get("deleted");
    // Just the boolean true counts as deleted; a missing or false member lets the event through.
    if (deleted && deleted->get_bool() == true) return fail("INVALID_MARKER");
    const auto* action = member_text(event, "action");
    if (action == nullptr || !action->starts_with("manual_marker_")) return fail("INVALID_MARKER");
    const auto* asset_id = member_text(event, "asset_id");
    if (asset_id == nullptr) return fail("NOT_FOUND");
    const json::Value asset = VKR_TRY(select_row_where(db, "assets", *asset_id));
    const auto* board_id = member_text(asset, "board_id");
    if (board_id == nullptr) return fail("NOT_FOUND");
    return select_row_where(db, "boards", *board_id);
}

// Objects whose "points" is missing or not an array add nothing: objects with 3 points, no points
// member and 2 points give 5.
std::size_t total_annotation_points(const json::Array& objects) {
    std::size_t total = 0;
    for (const json::Value& object : objects) {
        const json::Value* points = object.get("points");
        if (points && points->is_array()) total += points->as_array().size();
    }
    return total;
}

// A record without a textual model counts as different, so missing data can't pass for a match.
// The comparison is exact, including case and blanks.
bool model_differs(const json::Value& record, std::string_view model) {
    const auto* text = member_text(record, "model");
    return text == nullptr || *text != model;
}

}  // namespace vkr::atlas
