// The board atlas at size:
//   - `inventory` over 1,000 reviewed points (each with its whole review snapshot), beside
//     plain SQL reads of the same rows (every record text of the seven tables the inventory
//     lists, read and dropped), in one run;
//   - `import_asset_original` of a 60 MiB photo through the loopback bridge (HTTP, the
//     owner route, strict Base64, the header check, the digest, the insert); its Base64 text
//     is written to VKR_ATLAS_BENCH_BASE64 when set, for bench/atlas_ratio.sh to time
//     `base64 -d | sha256sum` on the same text;
//   - the newest technician row of one entity among 100,000 `manual_events` rows, as every
//     technician scope check reads it (no index on `entity`), p50 and p95 over entities
//     spread through the table.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/manual/frame.h"
#include "json/reader.h"
#include "json/writer.h"
#include "atlas_bench_fixture.h"
#include "bridge_session.h"
#include "scratch_folder.h"
#include "prototype_dispatch/command.h"
#include "store/transaction.h"
#include "text/base64.h"

namespace {

namespace fs = std::filesystem;
namespace atlas = vkr::atlas;
using vkr::json::Value;

// Kept for the whole run: several benchmarks share its stores.
const fs::path& scratch_folder() {
    static const vkr::bench::ScratchFolder folder("vkr-atlas-bench");
    return folder.path();
}

using vkr::bench::call;
using vkr::bench::parse;
using vkr::bench::png_picture;

// One source, board and photo, then `points` points, each field-reviewed, on an approved source.
const fs::path& atlas_with_reviewed_points(int points) {
    static const fs::path path = [points] {
        const fs::path target = scratch_folder() / "inventory.sqlite";
        auto db = atlas::open_atlas_db_file(target).value();
        auto transaction = vkr::store::Transaction::begin(db).value();
        const Value source = call(db, "create_source", parse(R"({"title":"Bench","locator":"shelf","author":"Minh",
            "rights_basis":"OWN_PHOTO","rights_declared":true,"rights_evidence":"own camera"})"));
        Value board_data = parse(R"({"model":"iPhone14,2","board_code":"820-02652","revision":"A"})");
        board_data.as_object().insert("source_id", *source.get("id"));
        const Value board = call(db, "create_board", board_data);
        Value import = parse(R"({"side":"front"})");
        import.as_object().insert("board_id", *board.get("id"));
        import.as_object().insert("base64", Value(vkr::text::base64_encode(png_picture(64, 48))));
        const Value asset = call(db, "import_asset", import);
        Value review = parse(R"({"reviewer":"Lan","approved":true,"rights_checked":true,"evidence_ref":"licence"})");
        review.as_object().insert("source_id", *source.get("id"));
        call(db, "review_source", review);
        for (int i = 0; i < points; ++i) {
            Value point = parse(R"({"x":0.5,"y":0.25,"expected_low":0.3,"expected_high":0.7,"method":"DIODE",
                "net":"PP_VDD_MAIN","condition":"powered off","unit":"V","pass_branch":"check the PMIC",
                "fail_branch":"replace the filter","author":"Minh","evidence_ref":"photo 12"})");
            point.as_object().insert("asset_id", *asset.get("id"));
            const Value stored = call(db, "create_point", point);
            Value point_review = parse(R"({"reviewer":"Lan","approved":true,"evidence_ref":"bench","model":"iPhone14,2",
                "board_code":"820-02652","revision":"A","point_identity_checked":true,"condition_confirmed":true,
                "unit":"V","method":"DIODE","reference_measurement":0.5})");
            point_review.as_object().insert("point_id", *stored.get("id"));
            call(db, "review_point", point_review);
        }
        (void)transaction.commit();
        return target;
    }();
    return path;
}

void BM_AtlasInventory1000ReviewedPoints(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_reviewed_points(1000)).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Value inventory = call(db, "inventory", Value());
        const std::string reply = vkr::json::compact_json_text(inventory);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AtlasInventory1000ReviewedPoints)->Unit(benchmark::kMillisecond);

// The same rows read as plain SQL: every record text of the listed tables, and the newest
// review rows of each point and of the source, without parsing or building anything.
void BM_AtlasPlainSqlRows1000(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_reviewed_points(1000)).value();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const char* sql : {"SELECT data FROM points ORDER BY rowid", "SELECT analysis FROM artifacts ORDER BY rowid",
                                "SELECT data FROM sources ORDER BY rowid", "SELECT data FROM boards ORDER BY rowid",
                                "SELECT data FROM assets ORDER BY rowid", "SELECT data FROM measurements ORDER BY rowid",
                                "SELECT data FROM point_reviews ORDER BY rowid",
                                "SELECT data FROM source_reviews ORDER BY rowid"}) {
            auto statement = db.prepare(sql).value();
            (void)statement.for_each_row([&](vkr::store::Statement& row) { total += row.column_text_view(0).value().size(); });
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AtlasPlainSqlRows1000)->Unit(benchmark::kMillisecond);

// A 60 MiB PNG that decodes whole.
std::string picture_of_60_mib() { return vkr::bench::png_of_size(60u * 1024 * 1024, '\x5a'); }

void BM_AtlasImport60MiBThroughBridge(benchmark::State& state) {
    vkr::bench::BridgeSession session(scratch_folder() / "bridge-data", {vkr::prototype_dispatch_command(true)});
    if (!session.started()) {
        state.SkipWithError("bridge did not start");
        return;
    }
    auto post = [&](const std::string& body) { return session.invoke("prototype_dispatch", body); };
    auto created = post(R"({"request":{"action":"create_source","data":{"title":"T","locator":"L","author":"A",
        "rights_basis":"OWN_PHOTO","rights_declared":true,"rights_evidence":"E"}}})");
    const std::string source = parse(created->body).get("value")->get("id")->as_string();
    auto board = post(R"({"request":{"action":"create_board","data":{"source_id":")" + source +
                      R"(","model":"iPhone14,2","board_code":"c","revision":"r"}}})");
    const std::string board_id = parse(board->body).get("value")->get("id")->as_string();

    const std::string base64 = vkr::text::base64_encode(picture_of_60_mib());
    if (const char* out = std::getenv("VKR_ATLAS_BENCH_BASE64"); out && *out) std::ofstream(out, std::ios::binary) << base64;
    const std::string body = R"({"request":{"action":"import_asset_original","data":{"board_id":")" + board_id +
                             R"(","side":"front","base64":")" + base64 + R"("}}})";
    for (auto _ : state) {
        auto res = post(body);
        if (!res || !res->body.starts_with(R"({"ok":true)")) {
            state.SkipWithError(res ? res->body.substr(0, 200).c_str() : "no reply");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base64.size()));
}
BENCHMARK(BM_AtlasImport60MiBThroughBridge)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 technician rows over 10,000 entities (ten rows each, as edited markers leave them),
// each row a marker record of typical size.
const fs::path& atlas_with_100k_manual_events() {
    static const fs::path path = [] {
        const fs::path target = scratch_folder() / "manual-events.sqlite";
        auto db = atlas::open_atlas_db_file(target).value();
        (void)db.exec(atlas::kManualSchemaBatch);
        auto transaction = vkr::store::Transaction::begin(db).value();
        auto insert = db.prepare("INSERT INTO manual_events(kind,entity,data) VALUES(?1,?2,?3)").value();
        for (int row = 0; row < 100'000; ++row) {
            const std::string entity = "1234-1700000000000000000-" + std::to_string(row % 10'000);
            const std::string data = R"({"action":"manual_marker_edit","actor":"Lan","asset_id":"1234-1700000000000000001-7",)"
                                     R"("case_ref":"C-)" + std::to_string(row % 97) + R"(","created_at":"2026-12-14T10:00:00.123+00:00",)"
                                     R"("deleted":false,"entity_id":")" + entity + R"(","hypothesis_updated":false,)"
                                     R"("label":"PP_VDD_MAIN near U2","source_level":"TECHNICIAN_OBSERVATION","verified":false,)"
                                     R"("x":0.4182,"y":0.7731})";
            (void)insert.bind_all("manual_marker_edit", entity, data);
            (void)insert.run();
            insert.reset();
        }
        (void)transaction.commit();
        return target;
    }();
    return path;
}

void BM_AtlasNewestRowOfOneEntityAmong100k(benchmark::State& state) {
    auto db = atlas::open_atlas_db_file(atlas_with_100k_manual_events()).value();
    std::mt19937 random(7);
    std::vector<double> micros;
    for (auto _ : state) {
        const std::string entity = "1234-1700000000000000000-" + std::to_string(random() % 10'000);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(atlas::latest_manual_event(db, entity).value());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}
BENCHMARK(BM_AtlasNewestRowOfOneEntityAmong100k)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
