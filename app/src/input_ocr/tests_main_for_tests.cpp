// The OCR tests' main: they recognise in their own process, so they run with OpenMP limited
// the way the worker is.
#include <gtest/gtest.h>

#include "input_ocr/openmp_limit_for_tests.h"

int main(int argc, char** argv) {
    vkr::input_ocr::testing::restart_with_one_openmp_thread(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
