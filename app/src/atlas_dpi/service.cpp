/*
 * Answers the display-scaling actions on a diagnostic run, which lives in one JSON file and is
 * loaded afresh for each action that needs it. A sample ties a marker and its photo, both looked
 * up read-only in the atlas database, to the view the page sent, has the transform check judge
 * them, and writes the grown run back. Reports and exports recompute the summary on the loaded
 * copy and leave the stored run as it was. No run is held in memory between calls, so the file is
 * the only shared state, and the service wraps each action in the data gate.
 */
#include "atlas_dpi/service.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "atlas_dpi/transform_check.h"
#include "atlas_export/kept_files.h"
#include "base/file_io.h"
#include "base/versions.h"
#include "data_path/data_path.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/guards.h"
#include "store/connection.h"
#include "text/sha256.h"
#include "text/time.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStorage = "DPI_STORAGE";
constexpr std::string_view kStorageLimit = "DPI_STORAGE_LIMIT";
constexpr std::string_view kRunFolder = "dpi-diagnostics";
constexpr std::string_view kExportFolder = "exports";
constexpr std::string_view kAtlasFile = "dorer-atlas.sqlite";
constexpr std::size_t kRunIdLength = 36;
constexpr std::size_t kMaxTextBytes = 256;

std::unexpected<Error> storage_failure(std::string detail = {}) { return fail(std::string(kStorage), std::move(detail)); }

// A missing member, a non-string, an empty string and an overlong one all give the same DPI_INPUT.
// The limit counts bytes, not characters: 128 two-byte letters just fit, 129 do not.
Result<std::string> json_text_field_256(const json::Value& value, std::string_view key) {
    const json::Value* member = value.get(key);
    const auto* text = member ? member->if_string() : nullptr;
    if (text == nullptr || text->empty() || text->size() > kMaxTextBytes) return fail("DPI_INPUT");
    return *text;
}

// Hyphens, digits and hexadecimal letters of either case, at any position.
Status check_run_id(std::string_view run_id) {
    // The id becomes part of a file name, and this alphabet has no dot or path separator, so the
    // name cannot lead out of the run folder. Widening the alphabet would break that.
    const bool well_formed = run_id.size() == kRunIdLength && std::ranges::all_of(run_id, [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!well_formed) return fail("DPI_RUN_ID");
    return ok();
}

// The id is checked here as well as in `run`, so that no path is ever built from an unchecked one,
// whoever calls this.
Result<fs::path> dpi_run_path(std::string_view run_id) {
    const fs::path folder = VKR_TRY(resolve_data_dir()) / kRunFolder;
    VKR_TRY(atlas_files::ensure_plain_folder(folder, {.failed = kStorage, .link = "DPI_SYMLINK"}));
    VKR_TRY(check_run_id(run_id));
    return folder / (std::string(run_id) + ".json");
}

// Exists in memory only: a report on an unknown run returns this empty run and creates no run
// file. The first accepted sample writes it.
json::Value new_run(std::string_view run_id) {
    return json::Value(json::Object{{"schema", 1}, {"run_id", json::Value(run_id)}, {"samples", json::Value::empty_array()}});
}

// Only a run file that is not there makes a new run: one that cannot be examined or read
// is refused, so that the next sample never replaces a run it could not load. A link, FIFO,
// socket or device in its place is refused before it is opened, so a FIFO never blocks.
Result<json::Value> load_run(const fs::path& path, std::string_view run_id, const DpiLimits& limits) {
    const Result<std::optional<files::Entry>> entry = files::look(path);
    if (!entry) return storage_failure(entry.error().detail);
    if (!*entry) return new_run(run_id);
    if ((*entry)->kind == files::Kind::Link || (*entry)->kind == files::Kind::Special) return fail(std::string(kStorageLimit));
    if ((*entry)->kind == files::Kind::Folder) return storage_failure("run file is a folder");
    // The limit applies while reading, not to the size seen by the earlier look, because the file
    // may change between the two steps.
    Result<std::string> text = read_regular_file_limited(path, limits.max_run_file_bytes);
    if (!text) {
        // Swapped for a link or special file after the look, or grown past the limit.
        const std::string& code = text.error().code;
        if (code == kFileTooLarge || code == kFileNotRegular) return fail(std::string(kStorageLimit));
        return storage_failure(text.error().detail);
    }
    Result<json::Value> run = json::json_value_from_str(*text);
    if (!run) return storage_failure("run file is no JSON");
    const json::Value* schema = run->get("schema");
    const json::Value* stored_id = run->get("run_id");
    // The id inside the file must equal the requested one letter for letter. Where file names
    // ignore case, asking for "AB..." could open the file of "ab...", and this comparison refuses
    // it. The shape of `samples` is not checked here; `sample` does that before appending.
    if (schema == nullptr || !schema->is_unsigned() || schema->unsigned_value() != 1 || stored_id == nullptr ||
        stored_id->get_string() != run_id) {
        return fail("DPI_SCHEMA");
    }
    return std::move(*run);
}

json::Value native_context(const MonitorScale& scale) {
    // An unknown value is sent as null rather than left out, so both keys are present in the
    // answer even when the query knows nothing.
    auto or_null = [](std::optional<std::uint32_t> value) { return value ? json::Value(*value) : json::Value(); };
    return json::Value(json::Object{{"monitor_scale_percent", or_null(scale.monitor_scale_percent)},
                                    {"read_only_os_query", true},
                                    {"window_dpi", or_null(scale.window_dpi)}});
}

json::Value copy_or_null(const json::Value& object, std::string_view key) {
    const json::Value* value = object.get(key);
    return value ? *value : json::Value();
}

struct Photo {
    std::string sha256;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<std::uint32_t> stored_side(const store::Statement& row, int column) {
    // The type is tested first because SQLite converts on request: a missing width arrives as NULL
    // and would otherwise read as 0. A side stored as 800.0 is a real number and is refused too.
    if (row.column_type(column) != store::ColumnType::Integer) return storage_failure("photo side is no integer");
    const std::int64_t side = VKR_TRY(row.column_int64(column));
    if (side < 0 || side > std::int64_t{UINT32_MAX}) return storage_failure("photo side out of range");
    return static_cast<std::uint32_t>(side);
}

// The highest `seq` wins, so an older event never stands in for the newest one. A failed query and
// a marker without events give the same code, whereas a record that is found but unreadable counts
// as a storage failure.
Result<json::Value> newest_marker_record(store::Connection& db, const std::string& marker_id) {
    Result<store::Statement> query = db.prepare("SELECT data FROM manual_events WHERE entity=?1 ORDER BY seq DESC LIMIT 1");
    if (!query || !query->bind_text(1, marker_id)) return fail("DPI_MARKER_NOT_FOUND");
    const Result<bool> row = query->step();
    if (!row || !*row) return fail("DPI_MARKER_NOT_FOUND");
    const Result<std::string_view> text = query->column_text_view(0);
    if (!text) return storage_failure("marker record is no text");
    // Parsed while `query` is still alive and on its row, since the text is only a view into the
    // statement's column.
    Result<json::Value> record = json::json_value_from_str(*text);
    if (!record) return storage_failure("marker record is no JSON");
    return std::move(*record);
}

Status check_marker_scope(const json::Value& record, std::string_view case_ref, std::string_view asset_id) {
    auto text_is = [&record](std::string_view key, std::string_view expected) {
        const json::Value* value = record.get(key);
        return value != nullptr && value->get_string() == expected;
    };
    const json::Value* deleted = record.get("deleted");
    const json::Value* action = record.get("action");
    // Only a `deleted` of true retires the marker; an absent or null member leaves it live. As the
    // record is the newest event, a deletion is not hidden by earlier ones.
    const bool live = !(deleted != nullptr && deleted->get_bool() == true);
    const bool marker_action = action != nullptr && action->is_string() && action->as_string().starts_with("manual_marker_");
    if (!text_is("case_ref", case_ref) || !text_is("asset_id", asset_id) || !live || !marker_action) {
        return fail("DPI_MARKER_SCOPE");
    }
    return ok();
}

Result<Photo> stored_photo(store::Connection& db, const std::string& asset_id) {
    Result<store::Statement> query = db.prepare(
        "SELECT sha256,json_extract(data,'$.width'),json_extract(data,'$.height') FROM assets WHERE id=?1");
    if (!query || !query->bind_text(1, asset_id)) return storage_failure("photo query");
    const Result<bool> row = query->step();
    if (!row || !*row) return storage_failure("no photo row");
    Result<std::string> sha256 = query->column_text(0);
    if (!sha256) return storage_failure("photo digest is no text");
    const std::uint32_t width = VKR_TRY(stored_side(*query, 1));
    const std::uint32_t height = VKR_TRY(stored_side(*query, 2));
    return Photo{std::move(*sha256), width, height};
}

// Holds only the scale query and the limits, both fixed at construction, so the const methods can
// serve any number of calls. It takes no lock itself: `sample` loads, appends and rewrites a file,
// and relies on the caller to hold the data gate throughout.
class DpiActions {
public:
    DpiActions(MonitorScaleQuery query, DpiLimits limits) : query_(std::move(query)), limits_(limits) {}

    Result<json::Value> run(std::string_view action, const json::Value& data) const {
        // Answered before anything is read from `data`, so this action needs no run id and touches
        // no file.
        if (action == "context") return native_context(query_());
        const std::string run_id = VKR_TRY(json_text_field_256(data, "run_id"));
        VKR_TRY(check_run_id(run_id));
        const fs::path path = VKR_TRY(dpi_run_path(run_id));
        json::Value loaded = VKR_TRY(load_run(path, run_id, limits_));
        if (action == "sample") return sample(std::move(loaded), run_id, data);
        if (action == "report") return report(std::move(loaded));
        if (action == "export") return export_run(std::move(loaded), run_id);
        // Reached only after the run id was accepted and the run loaded, so an unknown action
        // without a run id is answered DPI_INPUT instead.
        return fail("DPI_ACTION");
    }

private:
    // The summary is worked out on the loaded copy, which is returned but not saved.
    static Result<json::Value> report(json::Value run) {
        atlas_dpi::dpi_accuracy_summary(run);
        return run;
    }

    Result<json::Value> sample(json::Value run, const std::string& run_id, const json::Value& data) const {
        // Measured on the request written out again in compact form, so spacing in the original
        // message does not count.
        if (json::compact_json_text(data).size() > limits_.max_sample_request_bytes) return fail("DPI_INPUT_LIMIT");
        const std::string case_ref = VKR_TRY(json_text_field_256(data, "case_ref"));
        const std::string asset_id = VKR_TRY(json_text_field_256(data, "asset_id"));
        const std::string marker_id = VKR_TRY(json_text_field_256(data, "marker_id"));

        const fs::path database = VKR_TRY(resolve_data_dir()) / kAtlasFile;
        if (!atlas_files::is_plain_file(database)) return storage_failure("no plain atlas file");
        Result<store::Connection> db = store::Connection::open(database.string(), {.mode = store::OpenMode::ReadOnly});
        if (!db) return storage_failure(db.error().detail);
        const json::Value marker = VKR_TRY(newest_marker_record(*db, marker_id));
        VKR_TRY(check_marker_scope(marker, case_ref, asset_id));
        const Photo photo = VKR_TRY(stored_photo(*db, asset_id));
        // Shows that the page measured the photo now stored under this id. The digests are
        // compared as text, so a different letter case counts as a changed photo.
        const json::Value* sent_digest = data.get("asset_sha256");
        if (sent_digest == nullptr || sent_digest->get_string() != photo.sha256) return fail("DPI_ASSET_CHANGED");

        // Label, position and image size come from the database, not from the request, so the page
        // cannot supply the reference it is measured against. A missing coordinate is passed on as
        // null for the transform check to deal with.
        const json::Value source(json::Object{
            {"asset_id", json::Value(asset_id)},
            {"asset_sha256", json::Value(photo.sha256)},
            {"audit_source", "READ_ONLY latest manual marker event"},
            {"case_ref", json::Value(case_ref)},
            {"image_size", json::Value(json::Array{json::Value(photo.width), json::Value(photo.height)})},
            {"label", copy_or_null(marker, "label")},
            {"marker_id", json::Value(marker_id)},
            {"normalized", json::Value(json::Array{copy_or_null(marker, "x"), copy_or_null(marker, "y")})},
        });
        const json::Value native = native_context(query_());
        json::Value new_sample =
            VKR_TRY(atlas_dpi::check_dpi_transform(source, copy_or_null(data, "view"), native, text::now_rfc3339()));

        json::Value* samples = run.get("samples");
        if (samples == nullptr || !samples->is_array()) return fail("DPI_SCHEMA");
        // Tested before appending: with the default limit of 200, a run holding 199 samples takes
        // one more and a run holding 200 is refused.
        if (samples->as_array().size() >= limits_.max_samples) return fail("DPI_SAMPLE_LIMIT");
        // `samples` points into `run`, so the append comes before the insert below, which may move
        // the object's members. The pointer is not used after that.
        samples->as_array().push_back(std::move(new_sample));
        // Names the program version that added the latest sample; samples taken by an earlier
        // version stay in the run under the new value.
        run.as_object().insert("engine_version", json::Value(kAppVersion));
        atlas_dpi::dpi_accuracy_summary(run);

        const fs::path path = VKR_TRY(dpi_run_path(run_id));
        const std::string text = json::pretty_json_text(run);
        // A run file past the load limit could never be read again: every later action on
        // the run would be refused, and its samples lost. Refuse this sample instead.
        if (text.size() > limits_.max_run_file_bytes) return fail(std::string(kStorageLimit));
        // The file is replaced as a whole or not at all, so a failed write leaves the previous run
        // in place and the caller gets an error instead of the grown run.
        VKR_TRY(write_file_atomic(path, text));
        return run;
    }

    Result<json::Value> export_run(json::Value run, const std::string& run_id) const {
        atlas_dpi::dpi_accuracy_summary(run);
        const fs::path folder = VKR_TRY(resolve_data_dir()) / kExportFolder;
        VKR_TRY(atlas_files::ensure_plain_folder(folder, {.failed = kStorage, .link = "DPI_SYMLINK"}));
        const std::optional<std::string> nanos = atlas_files::unix_nanoseconds_text();
        if (!nanos) return storage_failure("clock before 1970");
        // The nanosecond time sets repeated exports of one run apart, so a later export gets its
        // own file beside the earlier one.
        const fs::path path = folder / ("VKR-DPI-" + run_id + "-" + *nanos + ".json");
        const std::string text = json::pretty_json_text(run);
        VKR_TRY(write_file_atomic(path, text));
        // The digest is taken over the same text that was written, so it can be checked against
        // the file's bytes. `summary` is dereferenced without a test, which is why
        // `dpi_accuracy_summary` has to run first.
        return json::Value(json::Object{{"path", json::Value(atlas_files::path_text(path))},
                                        {"sha256", json::Value(text::sha256_hex(text))},
                                        {"summary", *run.get("summary")}});
    }

    // Asked anew for every context and sample, so a scaling change between two samples shows up in
    // the later one.
    MonitorScaleQuery query_;
    DpiLimits limits_;
};

}  // namespace

MonitorScale query_monitor_scale() { return {}; }

AtlasDpiService atlas_dpi_service(MonitorScaleQuery query, DpiLimits limits) {
    return {.atlas_dpi_action = [actions = DpiActions(std::move(query), limits)](
                                    std::string_view action, const json::Value& data,
                                    const shell::Updater& updater) -> Result<json::Value> {
        // The guard comes first, so a request it refuses returns without waiting for the gate. The
        // gate then spans the action from load to write; taking it only around the write would let
        // two samples start from the same file and lose one.
        VKR_TRY(shell::update_guard(updater));
        return shell::with_data_gate([&] { return actions.run(action, data); });
    }};
}

}  // namespace vkr
