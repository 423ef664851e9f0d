// Bodies as long as a command's arguments can make them reach the command through the real
// bridge and dispatcher; one byte more is refused 413 from its declared length, and the
// command never sees it.
#include "command_body_limits.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "analysis/command.h"
#include "command_list.h"
#include "data_backup/places.h"
#include "platform/bridge.h"
#include "shell/bridged_shell_for_tests.h"

namespace vkr {
namespace {

using test_support::parse;
using test_support::text_at;

// The program's commands behind a bridge that bounds each body by its command's row,
// counting the calls that reach the dispatcher.
class BridgedCommands : public test_support::BridgedShell {
public:
    BridgedCommands() : BridgedShell(command_list(), bounded_by_rows()) {}

private:
    static platform::BridgeOptions bounded_by_rows() {
        platform::BridgeOptions options;
        options.largest_body = largest_body_of;
        return options;
    }
};

// `body` with blanks added before its closing brace until it is `length` bytes long (as it
// is when it is that long already or longer).
std::string padded_to(std::string body, std::size_t length) {
    if (body.size() < length) body.insert(body.size() - 1, length - body.size(), ' ');
    return body;
}

TEST(CommandBodyLimits, EveryCommandHasOneRowWithinTheGeneralCap) {
    const std::vector<shell::Command> commands = command_list();
    ASSERT_EQ(command_body_limits().size(), commands.size());
    for (const shell::Command& command : commands) {
        int rows = 0;
        for (const CommandBodyLimit& row : command_body_limits()) rows += row.command == command.name ? 1 : 0;
        EXPECT_EQ(rows, 1) << command.name;
        EXPECT_LE(largest_body_of(command.name), platform::kInvokeBodyCap) << command.name;
    }
}

// Each row bounded below the general cap: an arguments object as long as the bound reaches
// the command (and is read: no key is there); one byte longer never does.
TEST(CommandBodyLimits, ABodyOverItsCommandsBoundIsRefusedBeforeTheCommandReadsIt) {
    BridgedCommands program;
    for (const CommandBodyLimit& row : command_body_limits()) {
        if (row.largest_body >= platform::kInvokeBodyCap) continue;
        SCOPED_TRACE(row.command);
        const int before = program.reached();
        auto at_bound = program.call(row.command, padded_to("{}", row.largest_body));
        ASSERT_TRUE(at_bound) << httplib::to_string(at_bound.error());
        ASSERT_EQ(at_bound->status, 200);
        EXPECT_EQ(text_at(parse(at_bound->body), {"ok"}), "false") << "read as arguments: a key is missing";
        EXPECT_EQ(program.reached(), before + 1);

        auto over = program.call(row.command, padded_to("{}", row.largest_body + 1));
        ASSERT_TRUE(over) << httplib::to_string(over.error());
        EXPECT_EQ(over->status, 413);
        EXPECT_EQ(program.reached(), before + 1) << "the command saw a body over its bound";
    }
}

// The longest legal calls, each byte of their texts escaped as far as JSON allows, with
// blanks up to their command's bound, are answered:
//  - an analysis of a 2 MiB text and a 256-byte name of control characters, each written
//    "\u0001";
//  - a backup carrying a page state whose compact text is 4 MiB, its draft's letters each
//    written "\u0041", beside the longest backup id (which a backup does not read).
TEST(CommandBodyLimits, TheLongestLegalCallsAreAnswered) {
    auto escaped = [](std::string_view escape, std::size_t count) {
        std::string text;
        text.reserve(escape.size() * count);
        for (std::size_t i = 0; i < count; ++i) text += escape;
        return text;
    };
    constexpr std::string_view kUiStateAround = R"({"draft":{"raw":""}})";
    const std::size_t draft_letters = data_backup::kJsonFileLimit - kUiStateAround.size();
    const struct {
        const char* command;
        std::string body;
    } calls[] = {
        {"analyze_dorer_local", "{\"rawText\":\"" + escaped("\\u0001", kMaxDorerLogBytes) + "\",\"sourceFilename\":\"" +
                                    escaped("\\u0001", kMaxSourceFilenameBytes) + "\"}"},
        {"data_backup_action", R"({"action":"backup","data":{"id":")" + escaped("\\u0030", data_backup::kMaxIdBytes) +
                                   R"(","ui_state":{"draft":{"raw":")" + escaped("\\u0041", draft_letters) + R"("}}}})"},
    };
    test_support::ScratchDir scratch;
    std::filesystem::create_directory(scratch.path() / "data");
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch.path() / "data").string()};
    BridgedCommands program;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.command);
        auto answered = program.call(call.command, padded_to(call.body, largest_body_of(call.command)));
        ASSERT_TRUE(answered) << httplib::to_string(answered.error());
        ASSERT_EQ(answered->status, 200);
        EXPECT_EQ(text_at(parse(answered->body), {"ok"}), "true") << answered->body.substr(0, 200);
    }
}

// Bodies far within their command's bound but dense with values, whose arguments take
// several times their length, reach their command and are answered (with whatever the
// command makes of them), never refused as too large: short strings and 13-digit numbers
// to `updater_action`, small keys to `input_action`.
TEST(CommandBodyLimits, ValueDenseBodiesWithinTheirBoundAreAnswered) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::string_view kUpdater = R"({"action":"status","data":)";
    constexpr std::string_view kInput = R"({"action":"validate","data":)";
    const struct {
        const char* name;
        const char* command;
        std::string body;
    } calls[] = {
        {"8 MiB of short strings", "updater_action", test_support::arguments_with_list(kUpdater, R"("s")", 8 * kMiB)},
        {"8 MiB of 13-digit numbers", "updater_action",
         test_support::arguments_with_list(kUpdater, "1735689600123", 8 * kMiB)},
        {"12.4 MiB of small keys", "input_action",
         test_support::arguments_with_small_keys(kInput, 12 * kMiB + 400 * 1024)},
    };
    test_support::ScratchDir scratch;
    std::filesystem::create_directory(scratch.path() / "data");
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch.path() / "data").string()};
    BridgedCommands program;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        ASSERT_LT(call.body.size(), largest_body_of(call.command));
        const int before = program.reached();
        auto answered = program.call(call.command, call.body);
        ASSERT_TRUE(answered) << httplib::to_string(answered.error());
        EXPECT_EQ(answered->status, 200) << answered->body.substr(0, 200);
        EXPECT_TRUE(answered->body.starts_with(R"({"ok":)")) << answered->body.substr(0, 200);
        EXPECT_EQ(program.reached(), before + 1);
    }
}

}  // namespace
}  // namespace vkr
