/*
 * Exercises the file helpers against real pipes, signals, sockets, links and files, since their
 * rules depend on how the system calls behave. Most tests run a table of cases through one
 * function and compare the content or the exact error code. FedPipe supplies streams of a chosen
 * length for the limited read, and TempDir gives the file tests a folder to work in. The fixture
 * aliases exist to group test names; they add no behaviour.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vkr {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so the tests do not share a scratch_
// member.
class TempDir : public ::testing::Test {
protected:
    // Writing truncates, so a loop may pass the same name again and get a file with just the new
    // bytes. A failed write is reported but does not stop the test.
    fs::path file_with(const std::string& name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(write_file_bytes(path, bytes).has_value());
        return path;
    }

    test_support::ScratchDir scratch_;
    // Refers into scratch_, which therefore has to be declared first: members are built in the
    // order of declaration.
    const fs::path& dir_ = scratch_.path();
};

// A pipe fed by a writer thread, so sources larger than the pipe buffer work.
struct FedPipe {
    // This object closes the read end; the writer thread closes the write end, which is what lets
    // a reader see the end of the stream.
    int read_end = -1;
    std::thread writer;

    explicit FedPipe(std::size_t byte_count) {
        int ends[2];
        if (::pipe(ends) != 0) std::abort();
        read_end = ends[0];
        // The write end is captured by value because the ends array is gone once the constructor
        // returns, while the thread runs on.
        writer = std::thread([write_end = ends[1], byte_count] {
            const std::string block(64 * 1024, 'p');
            std::size_t left = byte_count;
            while (left > 0) {
                // The last block is cut to what is left, and a short write just leads to another
                // round.
                const ssize_t n = ::write(write_end, block.data(), std::min(left, block.size()));
                if (n <= 0) break;
                left -= static_cast<std::size_t>(n);
            }
            ::close(write_end);
        });
    }
    // Reads and counts what the reader left in the pipe, so the writer can finish.
    std::size_t drain() {
        // Returns once the writer has closed its end. A second call finds the stream at its end
        // and counts 0, so the destructor may drain again after a test did.
        std::string rest;
        auto n = read_to_end_limited(read_end, SIZE_MAX, rest);
        return n ? *n : 0;
    }
    ~FedPipe() {
        // Draining comes first because the writer may be blocked on a full pipe, and joining it
        // then would wait forever. The read end is closed after the join, so the writer never
        // writes to a pipe without a reader.
        drain();
        writer.join();
        ::close(read_end);
    }
};

TEST(ReadToEndLimited, StopsAtTheLimitAndLeavesTheRestUnread) {
    struct Case {
        std::size_t source_bytes;
        std::size_t limit;
        std::size_t appended;
    };
    // The last row sets the limit to the size of the first chunk: 8192 bytes are taken and one
    // stays in the pipe.
    const Case cases[] = {
        {3'000'000, 2'097'153, 2'097'153},  // OCR child output over the cap: cut one past it
        {2'097'152, 2'097'153, 2'097'152},  // exactly the largest accepted output: all of it
        {0, 2'097'153, 0},
        {10, 0, 0},  // a zero limit reads nothing at all
        {8193, 8192, 8192},
    };
    for (const auto& c : cases) {
        FedPipe pipe(c.source_bytes);
        // Content that is already there shows that the function appends: the final size is these 5
        // bytes plus what was read.
        std::string buffer = "kept:";
        auto appended = read_to_end_limited(pipe.read_end, c.limit, buffer);
        ASSERT_TRUE(appended.has_value()) << appended.error().detail;
        EXPECT_EQ(*appended, c.appended) << c.source_bytes << "/" << c.limit;
        EXPECT_EQ(buffer.size(), 5 + c.appended);
        EXPECT_EQ(buffer.substr(0, 5), "kept:");
        // Counts the bytes left over, so that none are read and dropped. In the first case
        // 3,000,000 less 2,097,153 leaves 902,847.
        EXPECT_EQ(pipe.drain(), c.source_bytes - c.appended);
    }
}

TEST(ReadToEndLimited, AReadErrorKeepsWhatTheBufferHeld) {
    std::string buffer = "before";
    // Descriptor -1 makes the read fail after the buffer has grown by 100 bytes, so the check
    // below proves that it shrinks back to 6.
    auto result = read_to_end_limited(-1, 100, buffer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "FILE_IO");
    EXPECT_EQ(buffer, "before");
}

// A signal that lands while the read waits must not end the read as an error.
TEST(ReadToEndLimited, RetriesReadsInterruptedBySignals) {
    // Without a handler SIGUSR1 would end the test process; an empty one is enough to interrupt
    // the read.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Taken on this thread before the other one starts, so the signals reach the thread that
    // reads.
    const pthread_t reader = ::pthread_self();
    // Sends five signals about 5 ms apart while the pipe is still empty, then writes and closes so
    // that the read can end.
    std::thread poker([&] {
        for (int i = 0; i < 5; ++i) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(::write(ends[1], "late", 4), 4);
        ::close(ends[1]);
    });
    std::string buffer;
    auto result = read_to_end_limited(ends[0], 100, buffer);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    poker.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    EXPECT_EQ(buffer, "late");
}

using RegularFileReader = TempDir;

TEST_F(RegularFileReader, RefusesEverythingButARegularFileWithoutBlocking) {
    const fs::path target = file_with("target.txt", "content");
    fs::create_symlink(target, dir_ / "link");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
    fs::create_directory(dir_ / "folder");

    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir_ / "sock").string();
    // The path has to be shorter than the field so that a zero byte from the initialisation still
    // ends it.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing has to listen for the
    // test.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    struct Case {
        fs::path path;
        const char* code;
    };
    // The last row uses a regular file as a folder, which gives ENOTDIR and has to be reported as
    // not found.
    const Case cases[] = {
        {dir_ / "link", "FILE_NOT_REGULAR"},
        {dir_ / "fifo", "FILE_NOT_REGULAR"},  // would block forever if opened for a plain read
        {dir_ / "link-to-fifo", "FILE_NOT_REGULAR"},
        {dir_ / "folder", "FILE_NOT_REGULAR"},
        {dir_ / "sock", "FILE_NOT_REGULAR"},
        {"/dev/null", "FILE_NOT_REGULAR"},
        {dir_ / "missing", "FILE_NOT_FOUND"},
        {dir_ / "target.txt" / "below-a-file", "FILE_NOT_FOUND"},
    };
    for (const auto& c : cases) {
        auto bytes = read_regular_file_limited(c.path, 1024);
        ASSERT_FALSE(bytes.has_value()) << c.path;
        EXPECT_EQ(bytes.error().code, c.code) << c.path << ": " << bytes.error().detail;
        // Repeats the case on the open alone, to show that the refusal comes before any content is
        // read.
        EXPECT_FALSE(open_regular_file(c.path).has_value()) << c.path;
    }
    ::close(sock);

    // The same file that was refused through its link is read by its own name, so the link was the
    // reason for the refusal.
    auto plain = read_regular_file_limited(target, 1024);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, "content");
}

TEST_F(RegularFileReader, RefusesFilesOverTheCap) {
    struct Case {
        std::size_t file_bytes;
        std::uint64_t cap;
        bool accepted;
    };
    // The pairs sit on both sides of the cap: a size equal to it passes, even 0 with cap 0, and
    // one byte more is refused.
    const Case cases[] = {
        {0, 0, true}, {1, 0, false}, {15, 16, true}, {16, 16, true}, {17, 16, false},
        {200'000, 199'999, false}, {200'000, 200'000, true},
    };
    for (const auto& c : cases) {
        const std::string content(c.file_bytes, 'x');
        const fs::path path = file_with("sized", content);
        auto bytes = read_regular_file_limited(path, c.cap);
        if (c.accepted) {
            ASSERT_TRUE(bytes.has_value()) << c.file_bytes << " cap " << c.cap;
            EXPECT_EQ(*bytes, content);
        } else {
            ASSERT_FALSE(bytes.has_value()) << c.file_bytes << " cap " << c.cap;
            EXPECT_EQ(bytes.error().code, "FILE_TOO_LARGE");
        }
    }
}

TEST_F(RegularFileReader, RefusesAFileThatGrowsAfterItWasOpened) {
    const fs::path path = file_with("growing", "small");
    auto fd = open_regular_file(path);
    ASSERT_TRUE(fd.has_value());
    // Rewrites the same file in place, so the open descriptor now sees 100 bytes instead of 5. The
    // size is taken when the read starts, not at the open, and 100 is over the cap of 10.
    ASSERT_TRUE(write_file_bytes(path, std::string(100, 'g')).has_value());
    auto bytes = read_opened_file_limited(fd->get(), 10);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().code, "FILE_TOO_LARGE");
}

// Files under /proc report size 0 yet yield bytes: the size check cannot see them, so only
// the capped read stands between the caller and an unbounded buffer.
TEST(RegularFileReaderCap, HoldsWhenTheReportedSizeUnderstatesTheContent) {
    // Skips the test where the system offers no such file, since it would prove nothing there.
    struct stat info {};
    if (::stat("/proc/self/status", &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
        GTEST_SKIP() << "no /proc file with a zero reported size";
    }
    // The reported 0 passes the size check; the read then stops at 17 bytes, one over the cap, and
    // that is refused.
    auto capped = read_regular_file_limited("/proc/self/status", 16);
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().code, "FILE_TOO_LARGE");
    // With a cap of 1 MiB the same file is accepted, so a reported size of 0 does not cut the
    // content short.
    auto whole = read_regular_file_limited("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(whole->size(), 16u);
}

using WholeFiles = TempDir;

TEST_F(WholeFiles, ReadTextFileAcceptsOnlyWellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // The rows pair the edges of the encoding: F4 8F BF BF is the last valid code point and F4 90
    // 80 80 lies just past it. The text with a NUL is given its length of 3, because a plain
    // literal would be cut at that byte.
    const Case cases[] = {
        {"", true, "empty"},
        {"plain ASCII\n", true, "ascii"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "two, three and four byte forms"},
        {"\xEF\xBB\xBFtext", true, "byte order mark"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {std::string("a\0b", 3), true, "NUL is a character"},
        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong two-byte"},
        {"\xE0\x9F\xBF", false, "overlong three-byte"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four-byte"},
        {"\xED\xA0\x80", false, "surrogate"},
        {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\x80", false, "lone continuation"},
        {"ok\xE2\x82", false, "cut at the end"},
        {"\xE2\x28\xA1", false, "bad continuation"},
        {"\xFF", false, "FF"},
    };
    for (const auto& c : cases) {
        const fs::path path = file_with("text", c.bytes);
        auto text = read_text_file(path);
        EXPECT_EQ(text.has_value(), c.valid) << c.what;
        if (text) {
            EXPECT_EQ(*text, c.bytes) << c.what;
        } else {
            EXPECT_EQ(text.error().code, "FILE_NOT_UTF8") << c.what;
        }
    }
}

TEST_F(WholeFiles, WriteThenReadRoundTripsBytesAndTruncates) {
    std::string binary;
    // 31 is odd, so the low byte runs through all 256 values before it repeats, and zero and high
    // bytes are covered. The length takes the content past the first 8 KiB chunk size.
    for (int i = 0; i < 70'000; ++i) binary.push_back(static_cast<char>(i * 31));
    const fs::path path = file_with("blob", binary);
    auto read_back = read_file_bytes(path);
    ASSERT_TRUE(read_back.has_value());
    EXPECT_EQ(*read_back, binary);

    // Five bytes over 70,000: without truncation the old tail would still follow them.
    ASSERT_TRUE(write_file_bytes(path, "short").has_value());
    EXPECT_EQ(read_file_bytes(path).value(), "short");
}

TEST_F(WholeFiles, ReportsMissingPathsAsNotFound) {
    EXPECT_EQ(read_file_bytes(dir_ / "nothing").error().code, "FILE_NOT_FOUND");
    EXPECT_EQ(read_text_file(dir_ / "nothing").error().code, "FILE_NOT_FOUND");
    // Opening creates the file but not a folder on its path, so a missing folder is reported as
    // not found.
    EXPECT_EQ(write_file_bytes(dir_ / "no-folder" / "f", "x").error().code, "FILE_NOT_FOUND");
    EXPECT_EQ(rename_file(dir_ / "nothing", dir_ / "other").error().code, "FILE_NOT_FOUND");
}

TEST_F(WholeFiles, RenameReplacesAnExistingTarget) {
    const fs::path source = file_with("new", "new content");
    // The old content is the longer one, so any of it left behind after the rename would show in
    // the comparison.
    const fs::path target = file_with("old", "old content that is longer");
    ASSERT_TRUE(rename_file(source, target).has_value());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read_file_bytes(target).value(), "new content");
}

}  // namespace
}  // namespace vkr
