#pragma once
// The OCR equivalence mode: not available in this program. It drains standard input
// (bounded) and answers {"error":"QA_MODE_UNAVAILABLE"} without a line end.
namespace vkr {

void run_ocr_qa_equivalent();

}  // namespace vkr
