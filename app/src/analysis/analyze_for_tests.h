#pragma once
// The analysis command end to end, for the tests that read its reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/test_support.h"

namespace vkr::test_support {

// `analyze_dorer_local` with a report and its file name; the parsed reply. A refusal stops
// the test.
inline json::Value analyze(ShellHarness& shell, const std::string& report, std::string_view file_name) {
    std::string args = R"({"rawText":)";
    json::json_write_string(args, report);
    args += R"(,"sourceFilename":)";
    json::json_write_string(args, file_name);
    args += "}";
    const std::optional<Answer> answer = shell.call("analyze_dorer_local", args);
    if (!answer || !answer->ok) stop_test("analyze_dorer_local refused: " + (answer ? answer->json : "unhandled"));
    return parse(answer->json);
}

}  // namespace vkr::test_support
