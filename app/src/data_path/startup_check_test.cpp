// The start-up warning about a data directory that others may read or enter, on real folders
// of each mode: any permission for the group or for other users is warned of.
#include "data_path/startup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/scratch_dir_for_tests.h"

namespace vkr {
namespace {

TEST(DataDirExposureWarning, AnyPermissionForTheGroupOrOthersIsWarnedOf) {
    test_support::ScratchDir scratch;
    const std::string folder = scratch.file("data");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct Case {
        mode_t mode;
        const char* shown;  // the mode the warning names; null: no warning
    };
    const Case cases[] = {
        {0700, nullptr},
        {0750, "0750"},  // the group only
        {0710, "0710"},  // the group may only pass through
        {0705, "0705"},  // other users only
        {0755, "0755"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const std::optional<std::string> warning = data_dir_exposure_warning(folder);
        if (c.shown == nullptr) {
            EXPECT_EQ(warning, std::nullopt) << std::oct << c.mode;
            continue;
        }
        ASSERT_TRUE(warning) << std::oct << c.mode;
        EXPECT_EQ(*warning, "Velkora Tessaro warning: the data directory \"" + folder + "\" is open to other users (mode " +
                                c.shown + "); its stores hold customer data. Make it private with: chmod -R go-rwx \"" +
                                folder + "\"");
    }
    // A folder that is not there yet is created private: nothing to warn of.
    EXPECT_EQ(data_dir_exposure_warning(scratch.file("absent")), std::nullopt);
}

}  // namespace
}  // namespace vkr
