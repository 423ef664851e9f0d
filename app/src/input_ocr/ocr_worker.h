#pragma once
// The "--vkr-ocr-worker" mode: screenshot OCR in a process of its own, one request on
// standard input, one reply on standard output. Not in the program yet: it reads the request
// (bounded) and answers {"error":"SERVICE_UNAVAILABLE"}.
namespace vkr {

void ocr_worker_main();

}  // namespace vkr
