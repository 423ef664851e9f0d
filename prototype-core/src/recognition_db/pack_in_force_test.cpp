/*
 * Tests which recognition pack answers a call: the one in a folder beside the program or the one
 * compiled in. Scratch folders play the program folder, and most tests make their own cell, so
 * that a refused or first load does not depend on the cell the process shares. Comparing pack
 * addresses tells a shared pack from a freshly loaded one. Changing files between calls shows that
 * a folder is read anew each time, while a cell keeps its first outcome. The remaining tests cover
 * read order, the size cap, a FIFO in place of a file, and the pack identity carried by a
 * recognition result.
 */
#include "recognition_db/pack_in_force.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "recognition_db/active_recognition.h"
#include "recognition_db/pack_fixture_for_tests.h"

namespace vkr::recognition_db {
namespace {

using test_support::PackFiles;
using test_support::ScratchFolder;

// Serves results that hold a handle; the helper of the same name in test_support takes results
// that hold the pack itself, which is why calls to that one are qualified.
std::string code_of(const Result<RecognitionPackHandle>& pack) {
    return pack ? std::string("LOADED") : pack.error().code;
}

// Sealed when called, so the manifest always fits the test data as it is on disk. The tests below
// count on its three signatures to tell it from the compiled-in pack with 59.
PackFiles small_pack() {
    return PackFiles::sealed(test_support::testdata("small_pack/sources.json"), test_support::testdata("small_pack/signatures.json"));
}

TEST(PackInForce, WithoutAPackFolderTheCompiledInPackServesEveryCall) {
    const Result<RecognitionPackHandle> first = active_recognition_pack(PackSource::compiled_in_only());
    const Result<RecognitionPackHandle> second = active_recognition_pack(PackSource::compiled_in_only());
    ASSERT_TRUE(first && second) << code_of(first);
    // Equal addresses show that both calls share one loaded pack; equal content alone would also
    // hold if it were loaded twice.
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ((*first)->signatures.size(), 59u);

    ScratchFolder beside;
    // A separate cell loads its own copy of the pack, so the result is compared with this cell and
    // not with the handles above.
    CompiledInPackCell cell(compiled_in_pack_texts());
    const Result<RecognitionPackHandle> from_cell = recognition_pack_in_force(beside.path(), cell);
    ASSERT_TRUE(from_cell);
    EXPECT_EQ(from_cell->get(), cell.get()->get());
}

TEST(PackInForce, TheProgramHandsInWhereItsPackFolderIs) {
    const Result<RecognitionPackHandle> compiled_in = active_recognition_pack(PackSource::compiled_in_only());
    ASSERT_TRUE(compiled_in) << code_of(compiled_in);

    // A program folder without a pack: the compiled-in pack, the very same one.
    ScratchFolder beside;
    const Result<RecognitionPackHandle> without_folder = active_recognition_pack(PackSource::beside_program(beside.path()));
    ASSERT_TRUE(without_folder) << code_of(without_folder);
    EXPECT_EQ(without_folder->get(), compiled_in->get());

    // The folder handed in is the one looked at, broken or not.
    test_support::write_pack_folder(beside.path() / kPackFolderName, small_pack());
    const Result<RecognitionPackHandle> installed = active_recognition_pack(PackSource::beside_program(beside.path()));
    ASSERT_TRUE(installed) << code_of(installed);
    EXPECT_EQ((*installed)->signatures.size(), 3u);
    // Only the signatures file changes. The manifest on disk still pins the old hash, so the load
    // fails, and the compiled-in pack does not step in.
    test_support::write_bytes(beside.path() / kPackFolderName / "signatures.json", "{}");
    EXPECT_EQ(code_of(active_recognition_pack(PackSource::beside_program(beside.path()))), kHashMismatch);

    // A program that could not find its folder has no pack in force: the compiled-in one
    // does not stand in for a folder nobody looked at.
    const Result<std::filesystem::path> unknown = fail("KNOWLEDGE_PATH");
    // The caller's own code, KNOWLEDGE_PATH, is not passed on: an unknown folder and an empty path
    // both give the same refusal.
    EXPECT_EQ(code_of(active_recognition_pack(PackSource::beside_program(unknown))), kPackUnavailable);
    EXPECT_EQ(code_of(active_recognition_pack(PackSource::beside_program(std::filesystem::path()))), kPackUnavailable);
}

TEST(PackInForce, ConcurrentFirstCallersShareOneLoad) {
    CompiledInPackCell cell(compiled_in_pack_texts());
    // Each thread writes only its own slot, and the slots are read after all threads are joined,
    // so no lock is needed. The bare pointers stay valid because the cell keeps the pack and
    // outlives the threads.
    std::vector<const RecognitionPack*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // `i` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&cell, &seen, i] {
            const Result<RecognitionPackHandle> pack = cell.get();
            seen[i] = pack ? pack->get() : nullptr;
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Without this check, eight failed loads would all be null and pass as equal.
    ASSERT_NE(seen[0], nullptr);
    for (const RecognitionPack* pack : seen) EXPECT_EQ(pack, seen[0]);
}

TEST(PackInForce, ARefusedCompiledInPackGivesItsCodeForGood) {
    PackTexts texts = compiled_in_pack_texts();
    std::string altered(texts.signatures);
    // Overwrites the first letter of the id, turning SIG into ZIG. The length stays the same and
    // the manifest is untouched, so only the hash gives the change away.
    altered[altered.find("SIG-SOC-HOT")] = 'Z';
    texts.signatures = altered;
    CompiledInPackCell cell(texts);
    ScratchFolder beside;
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), kHashMismatch);
    // The second call gets the stored refusal; the cell does not try the load again.
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), kHashMismatch);
}

TEST(PackInForce, AnExistingPackFolderReplacesTheCompiledInPackEvenWhenBroken) {
    CompiledInPackCell cell(compiled_in_pack_texts());
    ScratchFolder beside;
    const std::filesystem::path folder = beside.path() / "dorer-recognition";

    // An empty folder already counts as the pack in force, and the read then fails on the missing
    // manifest.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), kPackUnavailable);
    std::filesystem::remove(folder);

    // A plain file under the folder's name also exists, so it is chosen as well; looking up
    // manifest.json beneath it fails.
    test_support::write_bytes(folder, "not a folder");
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), kPackUnavailable);
    std::filesystem::remove(folder);

    // A valid folder is read again at every call: each call builds its own pack, and
    // files replaced in between are in force at the next call.
    test_support::write_pack_folder(folder, small_pack());
    const Result<RecognitionPackHandle> first = recognition_pack_in_force(beside.path(), cell);
    const Result<RecognitionPackHandle> second = recognition_pack_in_force(beside.path(), cell);
    ASSERT_TRUE(first && second) << code_of(first);
    // Both handles are still held here, so the two packs are alive together and the second cannot
    // reuse the first one's address.
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ((*first)->signatures.size(), 3u);
    test_support::write_bytes(folder / "signatures.json", "{}");
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), kHashMismatch);
    // The pack handed out before the change stays whole for its holder.
    EXPECT_EQ((*first)->signatures[0].signature.id, "SIG-SMC");

    // The folder name is followed through a link, like any path.
    ScratchFolder elsewhere;
    test_support::write_pack_folder(elsewhere.path() / "pack", small_pack());
    std::filesystem::remove_all(folder);
    // The old folder has to be removed first, since a link cannot be created over an existing
    // entry.
    std::filesystem::create_directory_symlink(elsewhere.path() / "pack", folder);
    EXPECT_EQ(code_of(recognition_pack_in_force(beside.path(), cell)), "LOADED");
    // A dangling link is no pack folder: the compiled-in pack is in force.
    std::filesystem::remove_all(elsewhere.path() / "pack");
    // stat follows the link and fails once its target is gone, which looks the same as having no
    // entry at all.
    const Result<RecognitionPackHandle> fallback = recognition_pack_in_force(beside.path(), cell);
    ASSERT_TRUE(fallback);
    EXPECT_EQ((*fallback)->signatures.size(), 59u);
}

TEST(PackInForce, FilesAreReadInOrderAndJudgedBySizeBeforeReading) {
    ScratchFolder folder;
    const PackFiles files = small_pack();
    // 300,000 bytes is over the size cap. The content would not parse either, but the size refusal
    // comes first, before any reading or hash check.
    test_support::write_bytes(folder.path() / "sources.json", std::string(300'000, ' '));
    test_support::write_bytes(folder.path() / "signatures.json", files.signatures);
    // The manifest is read first, so its absence is what the caller hears of.
    EXPECT_EQ(test_support::code_of(read_recognition_pack_dir(folder.path())), kPackUnavailable);
    test_support::write_bytes(folder.path() / "manifest.json", files.manifest);
    // With the manifest now present, the read gets as far as the oversized sources file and ends
    // there.
    EXPECT_EQ(test_support::code_of(read_recognition_pack_dir(folder.path())), kPackLimit);

    const Result<std::string> exact = read_recognition_pack_file(folder.path(), "signatures.json");
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, files.signatures);
}

TEST(PackInForce, AFifoInThePackIsRefusedWithoutWaitingForAWriter) {
    ScratchFolder folder;
    // No process opens the other end. A plain blocking open for reading would wait for a writer
    // and hang the test; the non-blocking open returns at once, and the FIFO is then refused for
    // not being a regular file.
    ASSERT_EQ(::mkfifo((folder.path() / "manifest.json").c_str(), 0600), 0);
    const Result<std::string> read = read_recognition_pack_file(folder.path(), "manifest.json");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, kPackUnavailable);
}

TEST(PackInForce, RecognitionUnderThePackInForceCarriesItsIdentity) {
    const std::expected<json::Value, std::string> result =
        recognize_with_active_pack(PackSource::compiled_in_only(), "SMC PANIC", json::Object{{"model_identifier", "iPhone12,1"}});
    ASSERT_TRUE(result) << result.error();
    // The result names the manifest hash of the pack that produced it, so a stored result can be
    // traced back to its exact pack.
    EXPECT_EQ(result->get("manifest_sha256")->as_string(), (*active_recognition_pack(PackSource::compiled_in_only()))->manifest_sha256);
    EXPECT_EQ(*result->get("primary_family"), json::Value("SMC"));
}

}  // namespace
}  // namespace vkr::recognition_db
