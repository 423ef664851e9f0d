#include "data_backup/ui_state.h"

#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "json/writer.h"
#include "text/utf8.h"

namespace vkr::data_backup {
namespace {

// The text members of `value`'s object `member`, for the given names only.
template <std::size_t N>
json::Object text_members(const json::Value& value, std::string_view member, const std::array<std::string_view, N>& names) {
    json::Object kept;
    const json::Value* from = value.get(member);
    for (std::string_view name : names) {
        const json::Value* found = from ? from->get(name) : nullptr;
        if (found && found->is_string()) kept.insert(std::string(name), *found);
    }
    return kept;
}

// The fixed shape of any value, whatever its length.
json::Value snapshot_of(const json::Value& value) {
    return json::Value(json::Object{
        {"draft", text_members(value, "draft", kDraftFields)},
        {"localStorage", text_members(value, "localStorage", kBackedUpStorageKeys)},
        {"schema", 1},
    });
}

}  // namespace

Result<json::Value> build_ui_state(const json::Value& value) {
    if (json::compact_json_text(value).size() > kUiStateLimit) return fail("BACKUP_UI_LIMIT");
    return snapshot_of(value);
}

Result<json::Value> restore_ui(const std::filesystem::path& data_dir) {
    const std::filesystem::path generation_file = data_dir / kGenerationFile;
    auto generation_entry = VKR_TRY(backup_io(files::look(generation_file)));
    if (!generation_entry) return json::Value();
    // Read within the bound it was written with: the snapshot a backup saved is longer than
    // the state it took, and it is bounded as a file, not as a state taken again.
    const json::Value saved = VKR_TRY(read_json_limited(data_dir / kUiStateFile, kUiStateFileLimit));
    json::Value state = snapshot_of(saved);
    // A generation is a restore identifier: anything longer than one is not read.
    VKR_TRY(refuse_reparse_point(generation_file));
    std::string generation = VKR_TRY(backup_io(files::read_limited(generation_file, kMaxIdBytes)));
    if (!text::is_valid_utf8(generation)) return fail("BACKUP_IO", "generation is not text");
    return json::Value(json::Object{{"generation", std::move(generation)}, {"state", std::move(state)}});
}

}  // namespace vkr::data_backup
