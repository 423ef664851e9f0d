// The technician atlas layer at size:
//   - "manual_inventory" over 5,000 technician rows, 50 of them annotation revisions at the
//     point limit (20,000 points each), with the reply's size; the rows' texts are also read
//     by plain SQL here, and by the sqlite3 command line in bench/technician_atlas_ratio.sh
//     (the file is kept at VKR_TECH_BENCH_DB when set), and the same reply built by reading
//     every row into a tree and writing it again, as it was before rows went in unread;
//   - "manual_import" of a 64 MiB PNG through the loopback bridge, its Base64 text written to
//     VKR_TECH_BENCH_BASE64 when set, for the script to time `base64 -d | sha256sum` on it;
//   - "manual_pack_import" of 32 new pictures into an atlas holding 10,000 photos (each
//     entry reads every stored photo record to look for its digest);
//   - "manual_pack_export" of a pack of 64 MiB, with the process's peak resident size.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/manual/frame.h"
#include "atlas/row_collections.h"
#include "json/reader.h"
#include "json/writer.h"
#include "atlas_bench_fixture.h"
#include "bridge_session.h"
#include "scratch_folder.h"
#include "prototype_dispatch/command.h"
#include "store/transaction.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace {

namespace fs = std::filesystem;
namespace atlas = vkr::atlas;
using vkr::json::Value;

// Kept for the whole run: several benchmarks share its stores.
const fs::path& scratch_folder() {
    // Made at the first call, so a run whose filter leaves out these benchmarks makes no folder.
    // The reference stays good until the program ends, which the paths kept in the static locals
    // below rely on.
    static const vkr::bench::ScratchFolder folder("vkr-technician-bench");
    return folder.path();
}

using vkr::bench::call;
using vkr::bench::parse;
using vkr::bench::png_of_size;
using vkr::bench::png_picture;

// The text must be a JSON object, at least "{}", since the two members are inserted into what it
// parses to.
Value technician(std::string_view json_text) {
    Value data = parse(json_text);
    data.as_object().insert("case_ref", "CASE-1");
    data.as_object().insert("actor", "LOCAL_TECHNICIAN");
    return data;
}

// One photo imported by the technician, for every benchmark's board.
std::string import_photo(vkr::store::Connection& db, const std::string& picture) {
    // Model, revision and variant are the same as in the pack requests below, so change them
    // together: the pack import is meant to land on the board that this photo makes.
    Value data = technician(R"({"model":"iPhone14,2","revision":"A","variant":"820-02652","image_type":"PCB",
        "title":"Front","source":"bench","rights_note":"mine","rights_declared":true})");
    data.as_object().insert("base64", Value(vkr::text::base64_encode(picture)));
    return call(db, "manual_import", std::move(data)).get("asset_id")->as_string();
}

// The lambda runs once, at the first call, and its transaction and connection are gone when it
// returns. The benchmarks that share the file then open connections of their own on a finished
// store, and whichever runs first pays for the filling outside its timed loop.
const fs::path& atlas_with_5000_events() {
    static const fs::path path = [] {
        const char* kept = std::getenv("VKR_TECH_BENCH_DB");
        // A variable set to an empty text counts as not set.
        const fs::path target = kept && *kept ? fs::path(kept) : scratch_folder() / "inventory.sqlite";
        // A file kept from an earlier run would bring its old rows along and the count would no
        // longer be 5,000. Nothing happens when there is no such file.
        fs::remove(target);
        auto db = atlas::open_atlas_db_file(target).value();
        // One transaction around all the calls, since a commit for each event would make the
        // filling far slower.
        auto transaction = vkr::store::Transaction::begin(db).value();
        const std::string asset = import_photo(db, png_picture(64, 48));
        // The id of the last annotation revision saved, empty until there is one.
        std::string expected;
        vkr::json::Array objects;
        for (int i = 0; i < 10; ++i) {
            // 10 strokes of 2,000 points give the 20,000 points of one revision.
            vkr::json::Array points(2'000, parse(R"({"x":0.4182,"y":0.7731})"));
            Value object = parse(R"({"type":"pen","color":"#ff0000","width":2})");
            object.as_object().insert("id", Value("stroke-" + std::to_string(i)));
            object.as_object().insert("points", Value(std::move(points)));
            objects.push_back(std::move(object));
        }
        // Counts from 1 because the import above was the first of the 5,000 calls. i = 99, 199,
        // ... 4,999 save an annotation, 50 in all; the other 4,949 create markers.
        for (int i = 1; i < 5'000; ++i) {
            if (i % 100 == 99) {
                Value data = technician("{}");
                data.as_object().insert("asset_id", Value(asset));
                data.as_object().insert("objects", Value(objects));
                // Each revision names the one before it, so the 50 form a chain on the same photo.
                // The first has no predecessor and leaves the member out.
                if (!expected.empty()) data.as_object().insert("expected_event_id", Value(expected));
                expected = call(db, "manual_annotation_save", std::move(data)).get("entity_id")->as_string();
            } else {
                Value data = technician(R"({"label":"PP_VDD_MAIN near U2","x":0.4182,"y":0.7731,"note":"bench"})");
                data.as_object().insert("asset_id", Value(asset));
                call(db, "manual_marker_create", std::move(data));
            }
        }
        (void)transaction.commit();
        return target;
    }();
    return path;
}

// Times the action together with writing its reply as text, because a caller pays for both. The
// size is the same in each round, as nothing writes to the store between them.
void BM_TechnicianInventory5000Events(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_5000_events()).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Value inventory = call(db, "manual_inventory", Value());
        const std::string reply = vkr::json::compact_json_text(inventory);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TechnicianInventory5000Events)->Unit(benchmark::kMillisecond);

// The same reply with every row read into a tree and written again: what the inventory
// cost before stored rows went into it unread.
void BM_TechnicianInventoryRowsReadWhole(benchmark::State& state) {
    // Reads the same store as the inventory benchmark, so the two times differ by the way the
    // reply is built and not by the rows.
    auto db = atlas::open_atlas_db_file(atlas_with_5000_events()).value();
    for (auto _ : state) {
        vkr::json::Object reply;
        auto events = db.prepare("SELECT data FROM manual_events ORDER BY seq").value();
        reply.insert("events", Value(atlas::collect_atlas_rows(events).value()));
        reply.insert("assets", Value(atlas::select_all_rows(db, "assets").value()));
        reply.insert("boards", Value(atlas::select_all_rows(db, "boards").value()));
        reply.insert("source_level", "TECHNICIAN_OBSERVATION");
        reply.insert("guided", "BLOCKED");
        const std::string text = vkr::json::compact_json_text(Value(std::move(reply)));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_TechnicianInventoryRowsReadWhole)->Unit(benchmark::kMillisecond);

// The floor for the two benchmarks above: the same three tables are stepped through in order, but
// no JSON is read or written.
void BM_TechnicianPlainSqlRows5000(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_5000_events()).value();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const char* sql : {"SELECT data FROM manual_events ORDER BY seq", "SELECT data FROM assets ORDER BY rowid",
                                "SELECT data FROM boards ORDER BY rowid"}) {
            // Adding up the sizes makes each row's text be fetched, and the total handed to
            // DoNotOptimize keeps that work from being dropped.
            auto statement = db.prepare(sql).value();
            (void)statement.for_each_row([&](vkr::store::Statement& row) { total += row.column_text_view(0).value().size(); });
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_TechnicianPlainSqlRows5000)->Unit(benchmark::kMillisecond);

// One bridge session serves all the rounds, and its start is not timed. Encoding the picture and
// building the request are done with the clock paused, so a round's time is the call and the check
// of its reply.
void BM_TechnicianImport64MiBThroughBridge(benchmark::State& state) {
    vkr::bench::BridgeSession session(scratch_folder() / "bridge-data", {vkr::prototype_dispatch_command(true)});
    if (!session.started()) {
        state.SkipWithError("bridge did not start");
        return;
    }
    int round = 0;
    // Lives outside the loop because its size is needed after it for the byte rate.
    std::string base64;
    for (auto _ : state) {
        // Each round a picture of its own: the same bytes twice are a duplicate.
        state.PauseTiming();
        base64 = vkr::text::base64_encode(png_of_size(67'108'864, static_cast<char>('a' + round)));
        // Round 0 alone writes the file. The stream is a temporary, so the file is closed at the
        // end of this statement, before the clock runs again.
        if (const char* out = std::getenv("VKR_TECH_BENCH_BASE64"); out && *out && round == 0) {
            std::ofstream(out, std::ios::binary) << base64;
        }
        // Joined as plain text instead of through a JSON tree: the Base64 alphabet has no
        // character that JSON must escape.
        const std::string body = R"({"request":{"action":"manual_import","data":{"case_ref":"C","actor":"A",)"
                                 R"("model":"iPhone14,2","revision":"A","image_type":"PCB","title":"T","source":"S",)"
                                 R"("rights_note":"R","rights_declared":true,"base64":")" + base64 + R"("}}})";
        ++round;
        state.ResumeTiming();
        auto res = session.invoke("prototype_dispatch", body);
        // A refusal comes back quickly and would pass for a fast import, so the reply has to start
        // as a success. The break is needed, since SkipWithError does not leave a range-based loop
        // by itself.
        if (!res || !res->body.starts_with(R"({"ok":true)")) {
            state.SkipWithError(res ? res->body.substr(0, 200).c_str() : "no reply");
            break;
        }
    }
    // The rate counts Base64 characters, not picture bytes: 67,108,864 bytes encode to 89,478,488
    // characters.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64.size()));
}
// Real time, because this thread spends little CPU time while it waits for the reply. Three fixed
// rounds use the fillers 'a', 'b' and 'c'.
BENCHMARK(BM_TechnicianImport64MiBThroughBridge)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 photos on the pack's board, written straight into the table (small bytes, real records).
const fs::path& atlas_with_10000_photos() {
    static const fs::path path = [] {
        const fs::path target = scratch_folder() / "photos.sqlite";
        auto db = atlas::open_atlas_db_file(target).value();
        auto transaction = vkr::store::Transaction::begin(db).value();
        // The first photo goes through the real import, which makes the board; its id is read back
        // so that the 9,999 rows inserted below join the same board and bring it to 10,000.
        const std::string first = import_photo(db, png_picture(64, 48));
        const std::string board = atlas::select_row_where(db, "assets", first).value().get("board_id")->as_string();
        auto insert = db.prepare("INSERT INTO assets VALUES(?1,?2,?3,'front',?4,?5)").value();
        for (int i = 0; i < 9'999; ++i) {
            const std::string id = "photo-" + std::to_string(i);
            const std::string bytes = "bytes of photo " + std::to_string(i);
            // The number in the bytes gives each row a digest of its own, and a true one for the
            // bytes stored with it.
            const std::string sha256 = vkr::text::sha256_hex(bytes);
            const std::string record = R"({"board_id":")" + board + R"(","created_at":"2026-12-14T10:00:00+00:00","height":48,"id":")" +
                                       id + R"(","mime":"image/png","sha256":")" + sha256 + R"(","side":"front","status":"DRAFT_UNVERIFIED","width":64})";
            (void)insert.bind_all(id, board, sha256);
            (void)insert.bind_blob(4, std::string_view(bytes));
            (void)insert.bind_text(5, record);
            (void)insert.run();
            // SQLite refuses new bindings on a statement that has run until it is reset.
            insert.reset();
        }
        (void)transaction.commit();
        return target;
    }();
    return path;
}

// The request is built once, before the loop. Opening the transaction falls inside the timed part,
// the rollback does not.
void BM_TechnicianPackImport32Among10000Photos(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_10000_photos()).value();
    vkr::json::Array images;
    for (int i = 0; i < 32; ++i) {
        // Widths from 10 to 41 make 32 different pictures, so no entry repeats the digest of
        // another.
        const std::string picture = png_picture(10 + i, 7);
        vkr::json::Object asset{{"sha256", Value(vkr::text::sha256_hex(picture))}};
        images.push_back(Value(vkr::json::Object{{"asset", Value(std::move(asset))},
                                                 {"base64", Value(vkr::text::base64_encode(picture))}}));
    }
    Value request = technician(R"({"schema_version":1,"rights_declared":true,"version":"v1",
        "pack":{"pack_id":"bench","model":"iPhone14,2","revision":"A","variant":"820-02652"}})");
    request.as_object().insert("images", Value(std::move(images)));
    for (auto _ : state) {
        // Undone after each round, so every round imports the same 32 pictures anew.
        auto transaction = vkr::store::Transaction::begin(db).value();
        benchmark::DoNotOptimize(call(db, "manual_pack_import", request));
        state.PauseTiming();
        (void)transaction.rollback();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TechnicianPackImport32Among10000Photos)->Unit(benchmark::kMillisecond);

// The highest value since the process started, in KiB on Linux. It never falls, so a peak reached
// by the setup or by an earlier benchmark stays in it.
long peak_resident_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_TechnicianPackExport64MiB(benchmark::State& state) {
    const fs::path target = scratch_folder() / "pack.sqlite";
    auto db = atlas::open_atlas_db_file(target).value();
    std::string pack_id;
    {
        auto transaction = vkr::store::Transaction::begin(db).value();
        Value ids{vkr::json::Array{}};
        // Two pictures of 32 MiB make the 64 MiB; different fillers keep the second from being a
        // duplicate of the first.
        for (char filler : {'p', 'q'}) ids.as_array().push_back(Value(import_photo(db, png_of_size(33'554'432, filler))));
        Value save = technician(R"({"pack_id":"big","version":"v1","model":"iPhone14,2","revision":"A","variant":"820-02652"})");
        save.as_object().insert("asset_ids", std::move(ids));
        // The export below asks for the id in this reply, not for the "big" that was sent.
        pack_id = call(db, "manual_pack_save", std::move(save)).get("entity_id")->as_string();
        (void)transaction.commit();
    }
    // Read after the setup, which has already held these pictures in memory. What the export adds
    // shows just as far as it climbs above this value.
    const long before = peak_resident_kib();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Value file = call(db, "manual_pack_export", Value(vkr::json::Object{{"pack_id", Value(pack_id)}}));
        // The tree and its text are in memory together here, so the peak includes both.
        bytes = vkr::json::compact_json_text(file).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_resident_kib()) / 1024.0;
    state.counters["peak_rss_before_MiB"] = static_cast<double>(before) / 1024.0;
}
BENCHMARK(BM_TechnicianPackExport64MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
