#pragma once
// A test that cannot work under AddressSanitizer is skipped there, and says why: the reason
// shows beside the skip in every report, so a test never stops running without a word.
// Only what truly cannot work belongs here; everything else runs in the sanitizer build.
#include <gtest/gtest.h>

#include "base/sanitizer.h"

#define VKR_SKIP_UNDER_SANITIZER(reason)                                       \
    do {                                                                       \
        if (::vkr::kSanitizedBuild) GTEST_SKIP() << "not under the sanitizer: " << (reason); \
    } while (false)
