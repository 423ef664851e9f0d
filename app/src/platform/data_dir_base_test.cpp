/*
 * Checks which environment variable decides the default data directory and which path comes of it.
 * The fixture saves three variables before the test and restores them after; in between, one test
 * walks a table, sets all three for each row and compares the result. The environment belongs to
 * the whole process, so no other thread may use it meanwhile.
 */
#include "platform/data_dir_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace vkr::platform {
namespace {

// Sets the three variables for one case and puts the runner's own values back after.
class DataDirBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            // An unset variable gets no entry, which is how TearDown tells it from an empty one.
            // The value is copied because a later setenv may invalidate the pointer.
            if (const char* v = std::getenv(name)) saved_[name] = v;
        }
    }
    void TearDown() override {
        for (const char* name : kNames) {
            auto it = saved_.find(name);
            if (it == saved_.end()) ::unsetenv(name);
            else ::setenv(name, it->second.c_str(), 1);
        }
    }
    static void set(const char* name, const char* value) {
        // Null means unset, while an empty string is really set; the rows rely on the difference.
        if (value == nullptr) ::unsetenv(name);
        else ::setenv(name, value, 1);
    }
    static constexpr const char* kNames[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    std::map<std::string, std::string> saved_;
};

TEST_F(DataDirBaseTest, PrefersLocalAppDataThenXdgThenHome) {
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::optional<DataDirBase> expected;
    };
    const Case cases[] = {
        {"C:/Users/kim/AppData/Local", "/xdg", "/home/kim", DataDirBase{"C:/Users/kim/AppData/Local", "LOCALAPPDATA"}},
        {"", "/xdg", "/home/kim", DataDirBase{"", "LOCALAPPDATA"}},  // present but empty still counts as set
        {nullptr, "/xdg", "/home/kim", DataDirBase{"/xdg", "XDG_DATA_HOME"}},
        {nullptr, "relative/xdg", "/home/kim", DataDirBase{"/home/kim/.local/share", "HOME"}},
        {nullptr, "", "/home/kim/", DataDirBase{"/home/kim/.local/share", "HOME"}},
        {nullptr, nullptr, "/home/kim", DataDirBase{"/home/kim/.local/share", "HOME"}},
        {nullptr, nullptr, "relative", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        set("LOCALAPPDATA", c.local);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        const std::optional<DataDirBase> base = default_data_dir_base();
        // Both sides become one text, such as "/xdg from XDG_DATA_HOME", so a failure shows path
        // and variable together.
        EXPECT_EQ(base ? base->path + " from " + std::string(base->variable) : "none",
                  c.expected ? c.expected->path + " from " + std::string(c.expected->variable) : "none")
            << (c.local ? c.local : "-") << " " << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
}

}  // namespace
}  // namespace vkr::platform
