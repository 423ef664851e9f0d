/*
 * Pins the constants that reach a caller through the built context, and both outcomes of the
 * runtime folder: no value, or a path beside the executable.
 */
#include "platform/app_config.h"

#include <gtest/gtest.h>

namespace vkr::platform {
namespace {

TEST(AppContext, OneWindowShowingThePageWithoutAPolicy) {
    AssetTable empty;
    AppContext context = build_app_context(empty);
    const AppConfiguration& config = context.configuration;
    EXPECT_EQ(config.product_name, "Velkora Tessaro");
    EXPECT_EQ(config.version, "0.3.1-md32.0");
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.page, "index.html");
    EXPECT_EQ(config.window.title, "Velkora Tessaro");
    EXPECT_EQ(config.window.content_width, 1150);
    EXPECT_EQ(config.window.content_height, 780);
    EXPECT_FALSE(config.security.content_security_policy.has_value());
    EXPECT_EQ(context.package.name, "Velkora Tessaro");
    EXPECT_EQ(context.package.version.pre_release, "md32.0");
    // Compared by address: the context refers to the caller's table and holds no copy of it.
    EXPECT_EQ(context.assets, &empty);
}

TEST(FixedRuntimeFolder, OursNamesNoneSoTheVariableIsNeverSet) {
    EXPECT_FALSE(fixed_runtime_folder_value(kAppConfiguration, "/opt/velkora/velkora-tessaro"));
}

TEST(FixedRuntimeFolder, AConfigurationThatNamesOneJoinsItToTheExecutablesFolder) {
    // The shared configuration is constexpr, so the test changes a copy.
    AppConfiguration config = kAppConfiguration;
    config.fixed_runtime_folder = "runtime/webview";
    // The executable's file name is dropped first, leaving "/opt/velkora" to join with the
    // configured folder.
    EXPECT_EQ(fixed_runtime_folder_value(config, "/opt/velkora/velkora-tessaro"), "/opt/velkora/runtime/webview");
    EXPECT_FALSE(fixed_runtime_folder_value(config, ""));
}

}  // namespace
}  // namespace vkr::platform
