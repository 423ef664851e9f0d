#pragma once
// The local analysis of one pasted or opened report, as the page receives it: the strict
// parser's record, the device facts, the literal metadata, the signature recognition, the
// watchdog and missing-sensor fields, the triage and a verdict on the integrity of the
// input. Nothing in it is a failure; every text yields a complete object.
#include <optional>
#include <string_view>

#include "json/value.h"
#include "base/error.h"
#include "reader_analysis/core_reader_services.h"
#include "reader_analysis/reader_services.h"

namespace vkr::dorer {

// Beside `dorer_string`, only for a fragment whose panic text ended before its closing
// quote: true.
inline constexpr std::string_view kDorerStringCutKey = "dorer_string_cut";

// `raw_text` is the report as received (text that is not valid UTF-8 is read with U+FFFD in
// place of each bad sequence); `source_filename` the file name it came from, if any.
json::Value reader_analyze(std::string_view raw_text, std::optional<std::string_view> source_filename = std::nullopt,
                           const ReaderServices& services = core_reader_services());

// The same with the program's services, where a fault of our own fixed patterns is the
// command's error (its code) rather than part of the reply. `packs`: where the program
// keeps its recognition pack.
Result<json::Value> reader_analyze_checked(std::string_view raw_text, std::optional<std::string_view> source_filename,
                                           const recognition_db::PackSource& packs);

}  // namespace vkr::dorer
