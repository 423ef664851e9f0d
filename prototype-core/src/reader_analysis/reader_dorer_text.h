#pragma once
// The panic text the report reader reads from a text, handed to the OCR observation as its
// fallback: a screenshot's text then reads what the same text pasted reads, a watchdog
// time-out copied from its debugger message on or a customer's check-in message among them.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ocr_observation/text_observation.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::dorer {

class ReaderDorerText final : public ocr::DorerTextFallback {
public:
    // `packs`: where the reader's own observation finds the recognition pack in force (the
    // caller keeps it alive).
    explicit ReaderDorerText(const recognition_db::PackSource& packs) : packs_(&packs) {}

    // The strict parser's panic text, or, for a text it gives up on, the panic text of the
    // text read as one fragment; none when either holds only white space. `text` is one
    // report's, as count_reports has it read.
    Result<std::optional<Reading>> dorer_text(std::string_view text) const override;
    // The reader's count of the text's reports (count_reports.h).
    Result<ReportCount> count_reports(std::string_view text) const override;

private:
    const recognition_db::PackSource* packs_;
};

}  // namespace vkr::dorer
