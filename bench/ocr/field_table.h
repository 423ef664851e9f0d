#pragma once
// The OCR field table of the OCR benchmark (see field_table.cpp).
#include <string>

#include "platform/ocr/tesseract_engine.h"

namespace vkr::ocr_bench {

struct Options {
    std::string render_dir;   // the table's renders: <report>-<theme>-<face>-<width>.png and .txt
    std::string report_dirs;  // where the reports they were rendered from lie, ':'-separated
    std::string worker;       // the program a job's worker process runs
    // Another build's worker timed beside it in the same interleaved runs (the before of an
    // after); none when empty.
    std::string reference_worker;
    std::string filter;       // only renders whose name holds this
    int jobs = 3;             // renders read at a time
    int runs = 5;             // interleaved runs of the timing
    // The engine the table reads with (the timing's worker always runs the program's own).
    platform::TesseractOptions engine;
    bool table = true;
    bool timing = true;
};

int run_field_table(const Options& options);

}  // namespace vkr::ocr_bench
