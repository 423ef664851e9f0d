// fast_action: the guards before the work (update guard, size, owner check, gate, state
// lock), the store opened once, and what a fault while holding the gate leaves behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "command_list.h"
#include "fast_runtime/command.h"
#include "fast_runtime/pinned_knowledge_pack.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using shell::kCommandFaultCode;
using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

// A stand-in for the open fast store: fakes below only pass the handle around.
std::shared_ptr<fast::FastStore> opaque_store_handle() {
    static int marker = 0;
    return std::shared_ptr<fast::FastStore>(std::shared_ptr<int>(&marker, [](int*) {}),
                                            reinterpret_cast<fast::FastStore*>(&marker));
}

bool store_is_open(shell::FastState& state) {
    return state.with([](const std::shared_ptr<fast::FastStore>& store) { return store != nullptr; }).value();
}

struct FastFakes {
    int pack_opens = 0;
    int store_opens = 0;
    bool pack_present = false;
    std::vector<std::string> dispatched;
};

FastService fast_fakes(FastFakes& fakes) {
    return {
        .open_knowledge_pack = [&fakes](const std::filesystem::path&) -> Result<OpenedKnowledgePack> {
            ++fakes.pack_opens;
            if (!fakes.pack_present) return fail("SOURCE_UNAVAILABLE");
            return OpenedKnowledgePack{nullptr, std::string(pinned_manifest_digest())};
        },
        .open_fast_store = [&fakes](const std::filesystem::path& path,
                                    auto) -> Result<std::shared_ptr<fast::FastStore>> {
            ++fakes.store_opens;
            EXPECT_EQ(path.filename(), "fast-diagnosis-vkr14.sqlite");
            return opaque_store_handle();
        },
        .fast_action_dispatch = [&fakes](fast::FastStore&, std::string_view action, const json::Value&,
                                         bool admin) -> Result<json::Value> {
            EXPECT_FALSE(admin);
            fakes.dispatched.emplace_back(action);
            return json::Value(std::string(action));
        },
    };
}

// Input references that link nothing.
SessionInputLinks no_input_links() {
    return {
        .resolve_session_input_reference = [](std::string_view, json::Value&)
            -> Result<std::optional<std::string>> { return std::optional<std::string>(); },
        .link_session_input_bundle = [](std::string_view, json::Value result, const auto&) -> Result<json::Value> {
            return result;
        },
    };
}

// A shell whose fast services are the fakes, over a scratch data directory, with the
// scratch folder as the program's own.
struct FastShell {
    explicit FastShell(bool pack_present) {
        fakes.pack_present = pack_present;
        install(fast_fakes(fakes));
    }
    void install(FastService service) {
        shell.use(fast_action_command(std::move(service), no_input_links(),
                                      [folder = scratch.path()]() -> Result<std::filesystem::path> { return folder; }));
    }
    ShellHarness shell{command_list()};
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string()};
    FastFakes fakes;
};

TEST(FastAction, OpensTheStoreOnceAndRetriesAfterAFailedOpen) {
    FastShell fast(false);
    ShellHarness& shell = fast.shell;
    FastFakes& fakes = fast.fakes;

    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), error_answer("SOURCE_UNAVAILABLE"));
    EXPECT_FALSE(store_is_open(*shell.states.fast)) << "a failed open leaves the state empty";
    fakes.pack_present = true;
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), ok_answer("\"fast_intake\""));
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_status","data":{},"adminToken":null})"),
              ok_answer("\"fast_status\""));
    EXPECT_EQ(fakes.pack_opens, 2);
    EXPECT_EQ(fakes.store_opens, 1);
    EXPECT_TRUE(store_is_open(*shell.states.fast));
}

TEST(FastAction, RequestSizeIsMeasuredAsCompactJson) {
    FastShell fast(true);
    ShellHarness& shell = fast.shell;
    // A string of N-2 letters is N bytes of JSON with its quotes.
    auto request = [](std::size_t json_bytes) {
        return R"({"action":"fast_intake","data":")" + std::string(json_bytes - 2, 'a') + "\"}";
    };
    EXPECT_EQ(shell.call("fast_action", request(kMaxFastRequestBytes)), ok_answer("\"fast_intake\""));
    EXPECT_EQ(shell.call("fast_action", request(kMaxFastRequestBytes + 1)), error_answer("REQUEST_TOO_LARGE"));
    // Blanks of the sent text do not count: only the compact form is measured.
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":[)" + std::string(kMaxFastRequestBytes, ' ') +
                                            "]}"),
              ok_answer("\"fast_intake\""));
}

TEST(FastAction, TheAuditIsOwnerOnlyWhateverTheToken) {
    ShellHarness shell{command_list()};
    test_support::ScopedEnv token("VKR_DORER_ADMIN_TOKEN", "secret");
    for (const char* args : {R"({"action":"fast_audit","data":{}})",
                             R"({"action":"fast_audit","data":{},"adminToken":"secret"})"}) {
        EXPECT_EQ(shell.call("fast_action", args), error_answer("ADMIN_REQUIRED")) << args;
    }
}

TEST(FastAction, ABrokenStateLockIsAnsweredDatabaseBusy) {
    ShellHarness shell{command_list()};
    // Break it the way a failed holder would: by throwing while holding it.
    EXPECT_THROW((void)shell.states.fast->with([](auto&) { throw std::runtime_error("holder fails"); }),
                 std::runtime_error);
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), error_answer("DATABASE_BUSY"));
    // The gate was let go of: other store work still runs.
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("PROTOTYPE_DEBUG_ONLY"));
}

TEST(FastAction, AFaultWhileHoldingTheGateBreaksIt) {
    // The gate's failed mark never clears, so this runs in a child process.
    EXPECT_EXIT(
        {
            // The checks run in a scope of their own so that the scratch folder is removed
            // before the child exits (exit skips the destructors of locals).
            const bool ok = [] {
                FastShell fast(true);
                ShellHarness& shell = fast.shell;
                FastService throwing = fast_fakes(fast.fakes);
                throwing.fast_action_dispatch = [](fast::FastStore&, std::string_view, const json::Value&,
                                                   bool) -> Result<json::Value> {
                    throw std::runtime_error("fault while holding both locks");
                };
                fast.install(std::move(throwing));
                const bool faulted = shell.call("fast_action", R"({"action":"x","data":{}})") ==
                                     error_answer(kCommandFaultCode);
                const bool busy =
                    shell.call("prototype_dispatch", R"({"request":{}})") == error_answer("DATA_BUSY");
                return faulted && busy;
            }();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr
