/*
 * Holds the in-memory, piecewise and file digests to the same known answers, so the three routes
 * must agree with each other. The file tests create real files, a link, a FIFO and a folder in a
 * scratch directory, and compare error codes as text. The last test needs a /proc file whose
 * reported size is zero and skips itself where there is none.
 */
#include "text/sha256.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"

#include <cstdint>
#include <limits>

#include "base/file_io.h"

namespace vkr::text {
namespace {

namespace fs = std::filesystem;

struct KnownAnswer {
    std::string message;
    const char* hex;
};

// Other tests pick entries by position: 0 must stay the empty message and 1 must stay "abc". The
// third message has 56 bytes, so with the padding byte and the 8-byte length it needs 65 bytes and
// spills into a second 64-byte block.
const KnownAnswer kKnownAnswers[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesKnownAnswersInOneGoAndInOddPieces) {
    // The sizes fall below, on and above the 64-byte block of SHA-256 and are used in rotation.
    // The 56-byte message, for example, arrives as 1, 7 and 48 bytes.
    const std::size_t piece_sizes[] = {1, 7, 63, 64, 65, 997, 4093};
    for (const auto& answer : kKnownAnswers) {
        EXPECT_EQ(sha256_hex(answer.message), answer.hex);
        EXPECT_TRUE(is_sha256_hex(answer.hex));

        Sha256 streamed;
        std::string_view rest = answer.message;
        // The empty message skips this loop, so finish_hex() is then checked on an object that
        // never saw an update.
        for (std::size_t round = 0; !rest.empty(); ++round) {
            const std::size_t take = std::min(rest.size(), piece_sizes[round % std::size(piece_sizes)]);
            streamed.update(rest.substr(0, take));
            rest.remove_prefix(take);
        }
        EXPECT_EQ(streamed.finish_hex(), answer.hex) << answer.message.size() << " bytes";
    }
}

TEST(Sha256, OnlyTheWrittenFormReadsAsADigest) {
    const std::string digest = kKnownAnswers[1].hex;
    // The first three have the wrong length (0, 63 and 65); the others have 64 characters but hold
    // upper-case letters, a letter past 'f' or a space.
    const std::string not_digests[] = {
        "",
        digest.substr(1),
        digest + "0",
        "BA" + digest.substr(2),
        "g" + digest.substr(1),
        " " + digest.substr(1),
    };
    for (const std::string& text : not_digests) EXPECT_FALSE(is_sha256_hex(text)) << text;
}

TEST(Sha256, FinishGivesRawBytesAndStartsOver) {
    Sha256 digest;
    digest.update("abc");
    const Sha256Digest raw = digest.finish();
    EXPECT_EQ(raw[0], 0xba);
    EXPECT_EQ(raw[31], 0xad);
    EXPECT_EQ(digest_to_hex(raw), kKnownAnswers[1].hex);
    // The same object, used again, digests only what comes after finish().
    EXPECT_EQ(digest.finish_hex(), kKnownAnswers[0].hex);
    digest.update("ab");
    digest.update("c");
    EXPECT_EQ(digest.finish_hex(), kKnownAnswers[1].hex);
}

class Sha256File : public ::testing::Test {
protected:
    // A failed write is recorded as a test failure, yet the path is still returned; the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    fs::path file_with(const std::string& name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(write_file_bytes(path, bytes).has_value());
        return path;
    }

    // Must be declared before dir_, because members are initialised in declaration order and dir_
    // is bound from scratch_.path().
    test_support::ScratchDir scratch_;
    const fs::path& dir_ = scratch_.path();
};

TEST_F(Sha256File, DigestsFilesOfManyBlocksUpToTheCap) {
    std::string content;
    // 200'000 bytes make three full 64 KiB blocks (196'608) and a partial one of 3'392.
    for (int i = 0; i < 200'000; ++i) content.push_back(static_cast<char>(i * 13));
    const fs::path path = file_with("data.bin", content);
    const std::string expected = sha256_hex(content);

    constexpr auto kNoCap = std::numeric_limits<std::uint64_t>::max();
    // The caps are the exact size, one byte more, and the largest value, where adding 1 to the
    // remaining allowance would wrap to 0 if it were not limited to a block.
    for (std::uint64_t cap : {std::uint64_t{200'000}, std::uint64_t{200'001}, kNoCap}) {
        auto digest = sha256_file(path, cap);
        ASSERT_TRUE(digest.has_value()) << "cap " << cap << ": " << digest.error().detail;
        EXPECT_EQ(digest->sha256, expected);
        EXPECT_EQ(digest->bytes, 200'000u);
    }
    EXPECT_EQ(sha256_file_hex(file_with("abc", "abc"), 3).value(), kKnownAnswers[1].hex);
    EXPECT_EQ(sha256_file_hex(file_with("empty", ""), 0).value(), kKnownAnswers[0].hex);
    EXPECT_EQ(sha256_file_hex(path, 199'999).error().code, "FILE_TOO_LARGE");
}

TEST_F(Sha256File, RefusesWhatIsNotARegularFileBeforeReading) {
    const fs::path target = file_with("target", "abc");
    fs::create_symlink(target, dir_ / "link");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    struct Case {
        fs::path path;
        const char* code;
    };
    const Case cases[] = {
        {dir_ / "link", "FILE_NOT_REGULAR"},
        {dir_ / "fifo", "FILE_NOT_REGULAR"},
        {dir_ / "folder", "FILE_NOT_REGULAR"},
        {"/dev/zero", "FILE_NOT_REGULAR"},  // endless: only the kind check stops it
        {dir_ / "missing", "FILE_NOT_FOUND"},
    };
    for (const auto& c : cases) {
        // The 1 MiB cap is far above the three bytes behind the link, so size cannot be the cause
        // of that refusal.
        auto digest = sha256_file_hex(c.path, 1 << 20);
        ASSERT_FALSE(digest.has_value()) << c.path;
        EXPECT_EQ(digest.error().code, c.code) << c.path;
    }
}

// A /proc file reports size 0 but yields bytes: the streamed count alone must stop it.
TEST(Sha256FileCap, HoldsWhenTheReportedSizeUnderstatesTheContent) {
    struct stat info {};
    if (::stat("/proc/self/status", &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
        GTEST_SKIP() << "no /proc file with a zero reported size";
    }
    // The reported 0 passes the first size check against 16, leaving the refusal to the count kept
    // while reading.
    auto digest = sha256_file_hex("/proc/self/status", 16);
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().code, "FILE_TOO_LARGE");
}

}  // namespace
}  // namespace vkr::text
