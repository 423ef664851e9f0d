/*
 * Fills the tables of functions through which the input actions are reached, joining each entry to
 * the code that does its work. The worker launch and the session loader are moved into the
 * closures that use them, so callers do not pass them again with each call. Entries whose
 * signature already fits are plain function references; the others adapt arguments or results.
 */
#include "input_runtime/service.h"

#include "input_runtime/correction_chain.h"
#include "input_runtime/ocr_jobs.h"
#include "input_runtime/runtime_diagnostics.h"

namespace vkr {

InputService input_service(input_ocr::WorkerLaunch ocr_worker) {
    input::OcrRun read_screenshot = [launch = std::move(ocr_worker)](const json::Value& request,
                                                                    const std::atomic<bool>& cancel) {
        // The job's own flag is passed on by reference, so a cancel set while the worker runs can
        // be seen by it.
        return input_ocr::run_ocr_worker(request, cancel, launch);
    };
    return {
        .ocr = [read_screenshot = std::move(read_screenshot)](shell::CommandRuntime& runtime, shell::InputState& jobs,
                                                               json::Value data) {
            return input::run_ocr_job(runtime, jobs, data, read_screenshot);
        },
        .cancel = input::cancel_ocr_job,
        .diagnostics = [](shell::CommandRuntime& runtime) {
            // The report hashes the whole executable, hence the blocking thread; the code given
            // here is the same one the report itself fails with.
            return runtime.run_blocking([] { return input::input_runtime_diagnostics(input::this_process_facts()); },
                                        "INPUT_DIAGNOSTICS_UNAVAILABLE");
        },
        .load_correction_session = [](const std::filesystem::path& data_dir,
                                      std::string_view session_id) -> Result<CorrectionSession> {
            // A session that fails to load ends the call here with the loader's error. Otherwise
            // just the revision and the execution ids are passed on, the ids in history order and
            // with repeats kept.
            const diagnostic::Session session = VKR_TRY(input::load_journal_session(data_dir, session_id));
            CorrectionSession checked{.revision = session.revision};
            for (const diagnostic::Record& record : session.test_history) {
                checked.test_execution_ids.push_back(record.evidence.test_execution_id);
            }
            return checked;
        },
        .append_input_correction = input::append_input_correction,
    };
}

SessionInputLinks session_input_links(input::SessionLoader load_session) {
    return {
        .resolve_session_input_reference = [load = std::move(load_session)](std::string_view action,
                                                                           json::Value& data) {
            return input::resolve_session_input_reference(action, data, load);
        },
        .link_session_input_bundle = [](std::string_view action, json::Value result,
                                        const std::optional<std::string>& bundle_id) -> Result<json::Value> {
            // A failed link returns its error and drops the result, so the caller never gets a
            // result whose linking failed.
            VKR_TRY(input::link_session_input_bundle(result, action, bundle_id));
            return result;
        },
    };
}

}  // namespace vkr
