// Any JSON as requests of the atlas store (one request, or an array of them run in turn),
// against an atlas that already holds a source, a board, a photo and a point; the texts
// "$SOURCE", "$BOARD", "$ASSET" and "$POINT" in the input become their ids, so that the
// readers behind the first lookup are reached. Every request answers a value or one
// upper-case code; each input runs in a savepoint that is rolled back afterwards.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

namespace fs = std::filesystem;
namespace atlas = vkr::atlas;
using vkr::json::Value;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool is_code(std::string_view code) {
    if (code.empty()) return false;
    for (char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

struct Atlas {
    std::optional<vkr::store::Connection> db;
    std::string source, board, asset, point;
};

std::string created_id(vkr::store::Connection& db, std::string_view action, std::string_view data_json) {
    auto reply = atlas::atlas_action(db, atlas::atlas_request(action, *vkr::json::json_value_from_str(data_json)));
    check(reply.has_value() && reply->get("id") != nullptr);
    return reply->get("id")->as_string();
}

Atlas& fixture() {
    static Atlas made = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        static const fs::path folder = base / ("vkr-atlas-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        Atlas a;
        auto opened = atlas::open_atlas_db_file(folder / atlas::kAtlasFileName);
        check(opened.has_value());
        a.db.emplace(std::move(*opened));
        check(a.db->exec("PRAGMA synchronous=OFF").has_value());
        a.source = created_id(*a.db, "create_source",
                              R"({"title":"Bench photo","locator":"shelf 3","rights_declared":true,)"
                              R"("rights_evidence":"own camera","rights_basis":"OWN_PHOTO","author":"Minh"})");
        a.board = created_id(*a.db, "create_board",
                             R"({"revision":"A","source_id":")" + a.source +
                                 R"(","model":"iPhone14,2","board_code":"820-02652"})");
        a.asset = created_id(*a.db, "import_asset",
                             R"({"side":"front","board_id":")" + a.board +
                                 R"(","base64":"iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGNoWHAAjhhwcgCz9haBGq94MQAAAABJRU5ErkJggg=="})");
        a.point = created_id(*a.db, "create_point",
                             R"({"x":0.5,"y":0.25,"expected_low":0.3,"expected_high":0.7,"method":"DIODE",)"
                             R"("net":"PP_VDD_MAIN","condition":"board powered off","unit":"V","pass_branch":"p",)"
                             R"("fail_branch":"f","author":"Minh","evidence_ref":"photo 12","asset_id":")" +
                                 a.asset + "\"}");
        return a;
    }();
    return made;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void run_request(vkr::store::Connection& db, const Value& request) {
    auto reply = atlas::atlas_action(db, request);
    if (!reply) {
        check(is_code(reply.error().code));
        return;
    }
    // A reply is a value the page can read back as it was written.
    const std::string text = vkr::json::compact_json_text(*reply);
    auto again = vkr::json::json_value_from_str(text);
    check(again.has_value() && vkr::json::compact_json_text(*again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Atlas& a = fixture();
    std::string text(reinterpret_cast<const char*>(data), size);
    replace_all(text, "$SOURCE", a.source);
    replace_all(text, "$BOARD", a.board);
    replace_all(text, "$ASSET", a.asset);
    replace_all(text, "$POINT", a.point);
    auto value = vkr::json::json_value_from_str(text);
    if (!value) return 0;

    check(a.db->exec("SAVEPOINT fuzz_input").has_value());
    if (value->is_array()) {
        for (const Value& request : value->as_array()) run_request(*a.db, request);
    } else {
        run_request(*a.db, *value);
    }
    check(a.db->exec("ROLLBACK TO fuzz_input").has_value());
    check(a.db->exec("RELEASE fuzz_input").has_value());
    return 0;
}
