/*
 * Checks the window launch helpers by calling them directly with literal inputs, with no bridge or
 * browser running. Most tests compare returned strings or error codes in full, so a changed
 * default, folder name or flag order shows up here. The program search is the exception: it builds
 * a small folder tree under the temporary directory and removes it at the end.
 */
#include "platform/window_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace vkr::platform {
namespace {

TEST(BridgePort, ReadsTheVariable) {
    struct Case {
        const char* value;
        int expected;  // -1: refused
    };
    // 65535 and 65536 sit on either side of the upper limit. "-1", " 80", "80a" and "0x50" are
    // texts that `std::stoul` alone would accept, at least in part, so they prove the digit check;
    // "123456" proves the length check.
    const Case cases[] = {
        {nullptr, 47615}, {"", 47615},   {"0", 0},       {"8080", 8080}, {"65535", 65535},
        {"65536", -1},    {"14371", -1}, {"-1", -1},     {"80a", -1},    {" 80", -1},
        {"123456", -1},   {"0x50", -1},
    };
    for (const Case& c : cases) {
        auto port = parse_bridge_port(c.value);
        if (c.expected < 0) {
            // ASSERT rather than EXPECT, so that `error()` is not read from a result that holds a
            // port.
            ASSERT_FALSE(port) << c.value;
            EXPECT_EQ(port.error().code, "BRIDGE_PORT");
        } else {
            ASSERT_TRUE(port) << (c.value ? c.value : "(absent)");
            EXPECT_EQ(*port, c.expected);
        }
    }
}

TEST(Display, EitherX11OrWayland) {
    EXPECT_FALSE(has_display(nullptr, nullptr));
    // A variable that is set but empty counts as no display.
    EXPECT_FALSE(has_display("", ""));
    EXPECT_TRUE(has_display(":0", nullptr));
    EXPECT_TRUE(has_display(nullptr, "wayland-0"));
}

// Each data directory's page keeps its local storage in a profile of its own, in the data
// directory's own place: sibling data directories never share one.
TEST(WindowProfile, LivesInTheDataDirectorysOwnPlace) {
    EXPECT_EQ(window_profile_dir("/home/kim/.local/share/Velkora/Tessaro-VKR15-Development/data"),
              "/home/kim/.local/share/Velkora/Tessaro-VKR15-Development/vkr15-of-data/vkr-window-profile");
    // A trailing slash does not change which folder is named.
    EXPECT_EQ(window_profile_dir("/srv/data/"), "/srv/vkr15-of-data/vkr-window-profile");
    EXPECT_EQ(window_profile_dir("/srv/data-1"), "/srv/vkr15-of-data-1/vkr-window-profile");
    EXPECT_EQ(window_profile_dir(""), "");
    // The root has no parent to hold a place beside it, so the result is empty.
    EXPECT_EQ(window_profile_dir("/"), "");
}

TEST(AppWindowCommand, OpensThePageAsAnAppWindowOfTheConfiguredSize) {
    auto command = app_window_command("/usr/bin/chromium", "http://127.0.0.1:47615/?code=c0de", "/p",
                                      kAppConfiguration.window);
    // Guards the indexing below; the lower bound leaves room for further flags after the four
    // checked.
    ASSERT_GE(command.size(), 4u);
    EXPECT_EQ(command[0], "/usr/bin/chromium");
    EXPECT_EQ(command[1], "--app=http://127.0.0.1:47615/?code=c0de");
    EXPECT_EQ(command[2], "--user-data-dir=/p");
    // These numbers come from `kAppConfiguration.window`, so a new configured size has to be
    // entered here too.
    EXPECT_EQ(command[3], "--window-size=1150,780");
}

TEST(LaunchPage, ForwardsToTheLaunchAddressFromAFileUrl) {
    // The query holds all four characters that the page escapes.
    const std::string page = launch_forwarding_page("http://127.0.0.1:47615/?code=c0de&x=\"<>");
    EXPECT_NE(page.find(R"(<meta http-equiv="refresh" content="0;url=http://127.0.0.1:47615/?code=c0de&amp;x=&quot;&lt;&gt;">)"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(R"(<meta name="referrer" content="no-referrer">)"), std::string::npos);
    EXPECT_EQ(file_url("/home/kim/Velkora/vkr-window-profile/vkr-launch.html"),
              "file:///home/kim/Velkora/vkr-window-profile/vkr-launch.html");
    // The two bytes of the accented letter are encoded one by one. An unencoded "#" or "?" would
    // end the path, and "%" itself has to become "%25".
    EXPECT_EQ(file_url("/tmp/a b/\xC3\xA9#?%.html"), "file:///tmp/a%20b/%C3%A9%23%3F%25.html");
}

TEST(FindProgram, TakesTheFirstExecutableOnThePath) {
    // The process id keeps test processes running at the same time out of each other's folders.
    auto root = std::filesystem::temp_directory_path() / ("vkr-find-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::ofstream(root / "a" / "chromium") << "#!/bin/sh\n";  // not executable
    std::ofstream(root / "b" / "chromium") << "#!/bin/sh\n";
    ::chmod((root / "b" / "chromium").c_str(), 0755);
    // The double colon puts an empty entry between the folders, which the search has to step over.
    std::string path = (root / "a").string() + "::" + (root / "b").string();
    // The first name is in neither folder, so the search starts again with "chromium", passes over
    // the copy in "a" that lacks execute permission, and takes the one in "b".
    EXPECT_EQ(find_program({"chromium-browser", "chromium"}, path.c_str()), (root / "b" / "chromium").string());
    EXPECT_EQ(find_program({"no-such-browser"}, path.c_str()), "");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vkr::platform
