// The asynchronous runners and the guards before the work: the update guard, the data gate,
// the size and owner checks of fast_action, and what a failing blocking task is answered.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "command_runners.h"
#include "pinned_knowledge_pack.h"
#include "shell_test_support.h"

namespace vkr {
namespace {

using testing::Answer;
using testing::error_answer;
using testing::ShellHarness;

// Takes JSON text, not a plain value, so an expected string has to bring its own quotes, as in
// "\"tile\"".
Answer ok_answer(std::string json) { return {true, std::move(json)}; }

// Holds the updater in its installing state for one scope. The destructor clears the flag even
// when a failed ASSERT leaves the test early. It keeps a reference, so it must be declared after
// the shell that owns the updater.
struct InstallingUpdate {
    explicit InstallingUpdate(Updater& updater) : updater(updater) { updater.installing = true; }
    ~InstallingUpdate() { updater.installing = false; }
    Updater& updater;
};

// Several requests here would be refused for another reason as well, such as level 9, a pack id of
// 257 bytes or an audit without a token. Getting the update code for them proves that the guard
// runs first. The backup command has a code of its own, UPDATE_BUSY.
TEST(UpdateGuard, RefusesGuardedCommandsBeforeAnyOtherCheck) {
    ShellHarness shell;
    InstallingUpdate installing(*shell.states.updater);
    struct Case {
        const char* command;
        std::string args;
        const char* code;
    } cases[] = {
        {"analyze_dorer_local", R"({"rawText":""})", "UPDATE_INSTALLING"},
        {"fast_action", R"({"action":"fast_audit","data":null})", "UPDATE_INSTALLING"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":9})", "UPDATE_INSTALLING"},
        {"atlas_pack_backup", R"({"packId":"p"})", "UPDATE_INSTALLING"},
        // A pack id over its byte limit is still refused for the update first.
        {"atlas_pack_backup", R"({"packId":")" + std::string(257, 'a') + R"("})", "UPDATE_INSTALLING"},
        {"atlas_dpi_action", R"({"action":"x","data":null})", "UPDATE_INSTALLING"},
        {"input_action", R"({"action":"save","data":null})", "UPDATE_INSTALLING"},
        {"data_backup_action", R"({"action":"restart","data":null})", "UPDATE_BUSY"},
        {"data_backup_action", R"({"action":"status","data":null})", "UPDATE_BUSY"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.code)) << c.command;

    // Not guarded: the updater itself, sync, feedback and the input runtime's read-only actions.
    EXPECT_EQ(shell.call("updater_action", R"({"action":"ready"})"), ok_answer(R"({"disabled":true})"));
    // The fake's answer of 1 can only come from the service, so it shows that the call got past
    // the guard. Services can be replaced after the shell is built and has already answered calls.
    shell.context.services.sync_action_dispatch = [](std::string, json::Value) -> Result<json::Value> {
        return json::Value(1);
    };
    EXPECT_EQ(shell.call("sync_action", R"({"action":"status"})"), ok_answer("1"));
    // The owner check is what refuses this one, which shows that the update guard did not stop it.
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"owner_list","data":null})"),
              error_answer("ADMIN_REQUIRED"));
    // What these actions answer is left open; the test only rules out the guard's refusal. The
    // answer is checked for presence before it is dereferenced.
    for (const char* action : {"get", "cancel", "diagnostics"}) {
        auto answer = shell.call("input_action", std::string(R"({"action":")") + action + R"(","data":null})");
        ASSERT_TRUE(answer);
        EXPECT_NE(*answer, error_answer("UPDATE_INSTALLING")) << action;
    }
}

TEST(DataGate, AStagedRestoreRefusesStoreWorkButNotTheRest) {
    ShellHarness shell;
    testing::ScratchDir scratch;
    // Declared after the scratch folder, so the variable is put back before the folder it points
    // to is removed.
    testing::ScopedEnv data_dir("VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string());
    // This fake and the next give answers of their own, so that the two calls expected to pass the
    // gate can be seen to reach their services.
    shell.context.services.reader_analyze = [](std::string_view, const auto&) -> Result<json::Value> {
        return json::Value("analysed");
    };
    shell.context.services.atlas_region_worker = [](std::string, auto, auto, auto) -> Result<json::Value> {
        return json::Value("tile");
    };
    // From here to the end of the test a restore is waiting; the gate must refuse commands that
    // work on the stores until the restart.
    testing::StagedRestore staged;
    EXPECT_EQ(shell.call("repair_feedback_action", R"({"action":"owner_import","data":{}})"),
              error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"),
              error_answer("RESTORE_RESTART_REQUIRED"));
    EXPECT_EQ(shell.call("atlas_dpi_action", R"({"action":"x","data":null})"), error_answer("RESTORE_RESTART_REQUIRED"));
    // The owner's audit is refused before the gate, whatever waits.
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_audit","data":{},"adminToken":"secret"})"),
              error_answer("ADMIN_REQUIRED"));
    // Neither analysing a text nor cutting a tile is held back by the waiting restore.
    EXPECT_EQ(shell.call("analyze_dorer_local", R"({"rawText":"x"})"), ok_answer("\"analysed\""));
    EXPECT_EQ(shell.call("atlas_region", R"({"assetId":"a","x":1,"y":2,"level":3})"), ok_answer("\"tile\""));

    // "restart" asks the application for the restart and never answers.
    testing::CapturedReply restart;
    // Sent through the dispatcher with a captured reply, because a restart is never answered and
    // there would be no answer to wait for.
    ASSERT_TRUE(invoke_dispatcher(shell.context, "data_backup_action", R"({"action":"restart","data":null})",
                                  restart.reply()));
    // A call after it on the same runtime has been answered, so the restart request is done.
    EXPECT_EQ(shell.call("updater_action", R"({"action":"ready"})"), ok_answer(R"({"disabled":true})"));
    EXPECT_EQ(shell.app.restarts.load(), 1);
    // The counter shows that the request arrived; the caller must still be left without an answer,
    // neither success nor error.
    EXPECT_FALSE(restart.settled_now());
}

// With no restore waiting there is nothing to restart for: the call is answered with an error,
// unlike an accepted restart, and the application is not asked.
TEST(DataGate, RestartWithoutAStagedRestoreIsRefused) {
    ShellHarness shell;
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"restart","data":{}})"), error_answer("RESTORE_NOT_PENDING"));
    EXPECT_EQ(shell.app.restarts.load(), 0);
}

// Both limits are inclusive: 256 bytes and level 8 reach the worker, 257 bytes and level 9 do not.
// Each refused call breaks only one of them, so the code can be traced to that limit.
TEST(RunnerLimits, IdsAndLevelsAreBoundedInBytes) {
    ShellHarness shell;
    shell.context.services.atlas_region_worker = [](std::string, auto, auto, auto) -> Result<json::Value> {
        return json::Value("reached");
    };
    // Answers with the length of the id it was given, which shows whether the service was reached
    // and what it received.
    shell.context.services.export_manual_pack_backup = [](std::string id) -> Result<json::Value> {
        return json::Value(static_cast<std::uint64_t>(id.size()));
    };
    const std::string id256(256, 'a');
    const std::string id257(257, 'a');
    auto region = [](const std::string& id, int level) {
        return R"({"assetId":")" + id + R"(","x":0,"y":0,"level":)" + std::to_string(level) + "}";
    };
    EXPECT_EQ(shell.call("atlas_region", region(id256, 8)), ok_answer("\"reached\""));
    EXPECT_EQ(shell.call("atlas_region", region(id257, 0)), error_answer("INVALID_REGION"));
    EXPECT_EQ(shell.call("atlas_region", region("a", 9)), error_answer("INVALID_REGION"));
    // 86 three-byte letters are 258 bytes: counted in bytes, not letters.
    std::string wide;
    // Counted as letters, these 86 would be far below the limit and the call would reach the fake.
    for (int i = 0; i < 86; ++i) wide += "\xE1\xBB\x87";
    EXPECT_EQ(shell.call("atlas_region", region(wide, 0)), error_answer("INVALID_REGION"));
    EXPECT_EQ(shell.call("atlas_pack_backup", R"({"packId":")" + id257 + "\"}"), error_answer("INVALID_PACK"));
    // There is no lower limit here: an empty pack id goes through to the service, whose answer 0
    // is its length.
    EXPECT_EQ(shell.call("atlas_pack_backup", R"({"packId":""})"), ok_answer("0"));
}

// An exception that escapes a service must become an answer, or the caller would wait for nothing.
// Each command has its own code for it, though the two backup commands share BACKUP_WORKER.
TEST(BlockingTasks, AnAbnormalEndIsAnsweredWithTheCommandsCode) {
    ShellHarness shell;
    bool fail_next = true;
    // The flag is captured by reference, so the loop below can switch the same installed services
    // between throwing and answering.
    auto maybe_throw = [&fail_next]() -> Result<json::Value> {
        if (fail_next) throw std::runtime_error("fault inside the service");
        return json::Value("fine");
    };
    shell.context.services.sync_action_dispatch = [&](std::string, json::Value) { return maybe_throw(); };
    shell.context.services.atlas_region_worker = [&](std::string, auto, auto, auto) { return maybe_throw(); };
    shell.context.services.export_manual_pack_backup = [&](std::string) { return maybe_throw(); };
    shell.context.services.restore_full_backup = [&](std::string, json::Value) { return maybe_throw(); };
    struct Case {
        const char* command;
        const char* args;
        const char* code;
    } cases[] = {
        {"sync_action", R"({"action":"x"})", "SYNC_TASK"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":0})", "REGION_WORKER"},
        {"atlas_pack_backup", R"({"packId":"p"})", "BACKUP_WORKER"},
        {"data_backup_action", R"({"action":"backup","data":{}})", "BACKUP_WORKER"},
    };
    for (const auto& c : cases) {
        // Set again for each case, because the case before left it false.
        fail_next = true;
        EXPECT_EQ(shell.call(c.command, c.args), error_answer(c.code)) << c.command;
        // The runtime carries on: the same command then works.
        fail_next = false;
        EXPECT_EQ(shell.call(c.command, c.args), ok_answer("\"fine\"")) << c.command;
    }
}

// The counterpart of the test above: an error that the service returns instead of throwing keeps
// its own code and is not replaced by BACKUP_WORKER. The data also arrives unchanged, here the
// list [1].
TEST(BlockingTasks, CodesAndValuesOfTheServicePassThrough) {
    ShellHarness shell;
    shell.context.services.restore_full_backup = [](std::string action, json::Value data) -> Result<json::Value> {
        if (action == "status") return json::Value(json::Object{{"got", std::move(data)}});
        return fail("BACKUP_ACTION");
    };
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"status","data":[1]})"), ok_answer(R"({"got":[1]})"));
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"nope","data":null})"), error_answer("BACKUP_ACTION"));
}

// A stand-in for the open fast store: fakes below only pass the handle around.
std::shared_ptr<fast::FastStore> opaque_store_handle() {
    // The handle has to be non-null but must never be dereferenced, as there is no store at that
    // address. It shares ownership with a pointer to this static int whose deleter does nothing,
    // so releasing the last copy neither frees memory nor runs a store's destructor.
    static int marker = 0;
    return std::shared_ptr<fast::FastStore>(std::shared_ptr<int>(&marker, [](int*) {}),
                                            reinterpret_cast<fast::FastStore*>(&marker));
}

// What the fakes count and how they are steered. They hold this object by reference, so a test can
// change pack_present between calls and read the counters afterwards, and the object must be alive
// for every call.
struct FastFakes {
    int pack_opens = 0;
    int store_opens = 0;
    bool pack_present = false;
    std::vector<std::string> dispatched;
};

// Replaces every service that the fast command is given here, so a request can run from the
// knowledge pack to the dispatch without real files.
void install_fast_fakes(ShellHarness& shell, FastFakes& fakes, const std::filesystem::path& exe_folder) {
    auto& services = shell.context.services;
    // The folder is captured by value, since the parameter is only a reference and the function is
    // called later.
    shell.context.executable_folder = [exe_folder]() -> Result<std::filesystem::path> { return exe_folder; };
    // A success without a value: the request refers to no session input.
    services.resolve_session_input_reference = [](std::string_view, const json::Value&)
        -> Result<std::optional<json::Value>> { return std::optional<json::Value>(); };
    // Hands the result back untouched, so the caller sees exactly what the dispatch fake returned.
    services.link_session_input_bundle = [](std::string_view, json::Value result, const auto&) -> Result<json::Value> {
        return result;
    };
    services.open_knowledge_pack = [&fakes](const std::filesystem::path&) -> Result<OpenedKnowledgePack> {
        // Counted before the check for the pack, so failed attempts count as well.
        ++fakes.pack_opens;
        if (!fakes.pack_present) return fail("SOURCE_UNAVAILABLE");
        // There is no pack behind this, only a null pointer; the digest is the pinned one, so a
        // comparison with it holds.
        return OpenedKnowledgePack{nullptr, std::string(pinned_manifest_digest())};
    };
    services.open_fast_store = [&fakes](const std::filesystem::path& path, auto) -> Result<std::shared_ptr<fast::FastStore>> {
        ++fakes.store_opens;
        // Only the file name is fixed here; the folder in front of it is not checked.
        EXPECT_EQ(path.filename(), "fast-diagnosis-vkr14.sqlite");
        return opaque_store_handle();
    };
    services.fast_action_dispatch = [&fakes](fast::FastStore&, std::string_view action, const json::Value&,
                                             bool admin) -> Result<json::Value> {
        // None of the requests that reach this fake may run with the owner's rights.
        EXPECT_FALSE(admin);
        // Stored as a string of its own, because the view may not outlive the call.
        fakes.dispatched.emplace_back(action);
        return json::Value(std::string(action));
    };
}

// A shell whose fast services are the fakes, over a scratch data directory.
struct FastShell {
    // The body runs after all members are built, so the fakes can take references to them and use
    // the scratch path.
    explicit FastShell(bool pack_present) {
        fakes.pack_present = pack_present;
        install_fast_fakes(shell, fakes, scratch.path());
    }
    ShellHarness shell;
    testing::ScratchDir scratch;
    // Its initialiser uses the scratch folder, which therefore has to be declared before it.
    testing::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", (scratch / "data").string()};
    FastFakes fakes;
};

// Three calls: the first fails at the pack and never gets to the store, the second opens both, the
// third finds the store open. That makes two pack opens and one store open.
TEST(FastAction, OpensTheStoreOnceAndRetriesAfterAFailedOpen) {
    FastShell fast(false);
    ShellHarness& shell = fast.shell;
    FastFakes& fakes = fast.fakes;

    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), error_answer("SOURCE_UNAVAILABLE"));
    // If the failure were kept, the second call could not succeed once the pack is there.
    EXPECT_FALSE(shell.states.fast->value) << "a failed open leaves the state empty";
    fakes.pack_present = true;
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), ok_answer("\"fast_intake\""));
    // A null token counts as no token: the request is served, without the owner's rights.
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_status","data":{},"adminToken":null})"),
              ok_answer("\"fast_status\""));
    EXPECT_EQ(fakes.pack_opens, 2);
    EXPECT_EQ(fakes.store_opens, 1);
    // The opened store stays in the shared state for later calls.
    EXPECT_TRUE(shell.states.fast->value);
}

// The limit is inclusive and applies to the data alone: the first request's data is exactly
// kMaxFastRequestBytes long, so the whole request with its action is longer and still passes.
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

// The token sent equals the one in the environment, and the audit is refused all the same; no
// token opens it through this command.
TEST(FastAction, TheAuditIsOwnerOnlyWhateverTheToken) {
    ShellHarness shell;
    testing::ScopedEnv token("VKR_DORER_ADMIN_TOKEN", "secret");
    for (const char* args : {R"({"action":"fast_audit","data":{}})",
                             R"({"action":"fast_audit","data":{},"adminToken":"secret"})"}) {
        EXPECT_EQ(shell.call("fast_action", args), error_answer("ADMIN_REQUIRED")) << args;
    }
}

TEST(FastAction, ABrokenStateLockIsAnsweredDatabaseBusy) {
    ShellHarness shell;
    // Poison it the way a failed holder would.
    {
        // The inner scope matters: it releases the lock, now marked as failed, before the command
        // below tries to take it. Holding it any longer could leave that call waiting.
        auto held = shell.states.fast->lock.lock();
        held.mark_failed();
    }
    // Only the fast store's own lock is broken, so the code is DATABASE_BUSY and not the gate's
    // DATA_BUSY.
    EXPECT_EQ(shell.call("fast_action", R"({"action":"fast_intake","data":{}})"), error_answer("DATABASE_BUSY"));
    // The gate was let go of: other store work still runs.
    EXPECT_EQ(shell.call("prototype_dispatch", R"({"request":{}})"), error_answer("PROTOTYPE_DEBUG_ONLY"));
}

// A fault in the dispatch happens while both the state lock and the gate are held. Unlike a broken
// state lock, a broken gate stops other store commands too.
TEST(FastAction, AFaultWhileHoldingTheGateBreaksIt) {
    // The gate's failed mark never clears, so this runs in a child process.
    EXPECT_EXIT(
        {
            // The checks run in a scope of their own so that the scratch folder is removed
            // before the child exits (exit skips the destructors of locals).
            const bool ok = [] {
                // The result leaves the child only as its exit code, because expectations that
                // fail in a child process are not counted by the parent.
                FastShell fast(true);
                ShellHarness& shell = fast.shell;
                // Takes the place of the fake dispatch that FastShell installed; the pack and
                // store fakes stay, so the call gets as far as the dispatch.
                shell.context.services.fast_action_dispatch = [](fast::FastStore&, std::string_view,
                                                                 const json::Value&, bool) -> Result<json::Value> {
                    throw std::runtime_error("fault while holding both locks");
                };
                // The faulting call is still answered, with the general fault code instead of one
                // belonging to the command.
                const bool faulted = shell.call("fast_action", R"({"action":"x","data":{}})") ==
                                     error_answer(kCommandFaultCode);
                // In the test before, this same request got past the gate and was answered
                // PROTOTYPE_DEBUG_ONLY; DATA_BUSY here shows that the gate itself now refuses.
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
