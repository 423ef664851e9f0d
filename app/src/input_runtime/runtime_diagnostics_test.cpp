// The runtime diagnostics report over a stand-in executable in a scratch folder: where the
// program runs from, what lies beside it, and the executable that cannot be read.
#include "input_runtime/runtime_diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/scratch_dir_for_tests.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

namespace fs = std::filesystem;

// Writes a small text file where the executable would be; it is never started, its bytes are just
// hashed. The member order matters: `scratch` has to exist before `folder` is built from it, and
// `folder` before `executable`.
struct ProgramFolder {
    test_support::ScratchDir scratch;
    fs::path folder = scratch / "program";
    fs::path executable = folder / "velkora-tessaro";
    ProgramFolder() {
        fs::create_directories(folder);
        std::ofstream(executable) << "not really a program";
    }
};

// Gives a failed report's error code in place of the member, so one string comparison covers
// success and failure. Values come back as JSON text: a boolean reads `true`, while a string would
// keep its quotes.
std::string member(const Result<json::Value>& report, std::string_view key) {
    if (!report) return report.error().code;
    const json::Value* value = report->get(key);
    return value ? json::compact_json_text(*value) : "<absent>";
}

// Comparing the whole text pins the set of members as well as their values, so a member added to
// the report fails here until it is listed. The digest is worked out from the same bytes the
// fixture wrote.
TEST(RuntimeDiagnostics, TheReportNamesTheBuildAndTheExecutableAndNoPath) {
    ProgramFolder program;
    const Result<json::Value> report = input_runtime_diagnostics({program.executable, program.folder});
    ASSERT_TRUE(report);
    EXPECT_EQ(json::compact_json_text(*report),
              R"({"adjacent_recognition_pack_exists":false,"build":"VKR18-Accuracy-Hardening-20261029","exe_sha256":")" +
                  text::sha256_hex("not really a program") + R"(","ocr_engine":"Windows.Media.Ocr",)" +
                  R"("ocr_runtime_probe":"NOT_RUN","paths":"REDACTED","pid":)" + std::to_string(::getpid()) +
                  R"(,"recognition_pack_valid":true,"schema":1,"working_directory_matches_exe_directory":true})");
    EXPECT_EQ(input_runtime_diagnostics({program.executable, program.folder}).value(), *report) << "a second call";
}

TEST(RuntimeDiagnostics, TheWorkingFolderIsComparedComponentByComponent) {
    ProgramFolder program;
    struct Case {
        std::optional<fs::path> working;
        const char* matches;
    } cases[] = {
        {program.folder, "true"},
        {program.folder.string() + "/", "true"},
        {program.folder.string() + "//", "true"},
        {program.scratch.path(), "false"},
        {program.folder / "sub", "false"},
        {program.folder.string() + "-x", "false"},
        {std::nullopt, "false"},  // unreadable
    };
    // The `-x` row guards against comparing text by prefix: its path begins with the program
    // folder's full text, yet its last component differs. The `sub` and `-x` folders are never
    // created, which is fine because the comparison looks only at the paths.
    for (const Case& c : cases) {
        EXPECT_EQ(member(input_runtime_diagnostics({program.executable, c.working}),
                         "working_directory_matches_exe_directory"),
                  c.matches)
            << (c.working ? c.working->string() : "unreadable");
    }
}

TEST(RuntimeDiagnostics, WhatLiesBesideTheProgramDecidesThePackMembers) {
    struct Case {
        const char* beside;
        const char* exists;
        const char* valid;
    } cases[] = {
        {"nothing", "false", "true"},                // the compiled-in pack is in force
        {"a file", "true", "false"},                 // a pack entry that is no pack folder
        {"an empty folder", "true", "false"},        // a pack folder without its files
        {"a dangling link", "false", "<either>"},    // nothing the file system can examine
    };
    for (const Case& c : cases) {
        // A fresh folder for each row, so that an entry made for one row is not still there for
        // the next.
        ProgramFolder program;
        // Spelled out rather than taken from the pack's constant: if the two names parted, the
        // rows that expect the entry to exist would fail.
        const fs::path pack = program.folder / "dorer-recognition";
        const std::string_view beside = c.beside;
        if (beside == "a file") std::ofstream(pack) << "x";
        if (beside == "an empty folder") fs::create_directory(pack);
        // `gone` is never created, so the link itself exists but following it fails, and the entry
        // counts as absent.
        if (beside == "a dangling link") fs::create_symlink(program.folder / "gone", pack);
        const Result<json::Value> report = input_runtime_diagnostics({program.executable, program.folder});
        EXPECT_EQ(member(report, "adjacent_recognition_pack_exists"), c.exists) << c.beside;
        // For the dangling link the validity is left open; only the existence member is pinned.
        if (std::string_view(c.valid) != "<either>") {
            EXPECT_EQ(member(report, "recognition_pack_valid"), c.valid) << c.beside;
        }
    }
}

// The rows fail at different steps: the first has no path at all, while the other two have a path
// whose digest cannot be made. All must give the report's own code, not the inner one such as
// `KNOWLEDGE_PATH`.
TEST(RuntimeDiagnostics, OnlyTheExecutableCanMakeTheReportFail) {
    ProgramFolder program;
    const Result<fs::path> unknown = fail("KNOWLEDGE_PATH");
    struct Case {
        const char* behaviour;
        Result<fs::path> executable;
    } cases[] = {
        {"its path cannot be had", unknown},
        {"it is gone", program.folder / "missing"},
        {"it is a folder", program.folder},
    };
    for (const Case& c : cases) {
        // `schema` is in every successful report, so a report that wrongly succeeded would show up
        // here as `1`.
        EXPECT_EQ(member(input_runtime_diagnostics({c.executable, program.folder}), "schema"),
                  "INPUT_DIAGNOSTICS_UNAVAILABLE")
            << c.behaviour;
    }
}

}  // namespace
}  // namespace vkr::input
