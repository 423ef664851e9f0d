/*
 * Runs a table of panic texts through classify_dorer_family and compares each result with the
 * expected family or none. The rows cover blank input, letter case, the markers that end the
 * headline, and headlines that satisfy several rules at once.
 */
#include "dorer_core/family.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vkr::dorer {
namespace {

TEST(ClassifyDorerFamily, TriesTheFamiliesInOrderOnTheHeadlineOnly) {
    struct Case {
        std::string text;
        // Nullopt is expected both for blank text and for a headline that meets no rule.
        std::optional<std::string> family;
    };
    // A rule needs all its texts: with "thermalmonitord" but no "missing sensor(s):" the thermal
    // rule fails, and the same headline falls through to "watchdog". The first thermal row has its
    // sensor list after a line feed, so a line break alone must not end the headline.
    const Case cases[] = {
        {"", std::nullopt},
        {" \n\t\u00A0", std::nullopt},
        {"panic(cpu 0 caller 0x1): Userspace Watchdog Timeout: no successful checkins from ThermalMonitorD\n"
         "MISSING SENSOR(S): TG0B",
         "thermal_missing_sensor"},
        {"userspace watchdog timeout: no successful checkins from thermalmonitord", "watchdog"},
        {"watchdog timeout: busy timeout on IOMediaBSDClient", "storage_iomedia_busy_timeout"},
        {"panic(cpu 2 caller 0x1): SEP PANIC: :sks /sks", "sep"},
        {"panic(cpu 1 caller 0x1): SEP panic: watchdog timeout in sepos", "sep"},
        {"panic(cpu 2 caller 0x1): x\nBacktrace: SEP Panic", std::nullopt},
        {"panic(cpu 2 caller 0x1): x\r\nDebugger message: sep panic", std::nullopt},
        {"panic(cpu 2 caller 0x1): x\nLoaded kexts: watchdog timeout", std::nullopt},
        {"panic(cpu 2 caller 0x1): x\nlast started kext sep panic", std::nullopt},
        {"panic(cpu 2 caller 0x1): x\nKernel Extensions in backtrace: sep panic", std::nullopt},
        // The Kelvin sign lower-cases to "k": the marker it completes still cuts the headline.
        {"panic(cpu 2 caller 0x1): x\nbac\u212Atrace: sep panic", std::nullopt},
        {"panic(cpu 0 caller 0x1): i2c timeout", std::nullopt},
        // Headlines that hold the texts of two families: the earlier family of the order wins.
        {"userspace watchdog timeout: thermalmonitord missing sensor(s): TG0B; busy timeout IOMediaBSDClient",
         "thermal_missing_sensor"},
        {"userspace watchdog timeout: thermalmonitord missing sensor(s): TG0B; SEP PANIC", "thermal_missing_sensor"},
        {"SEP PANIC: busy timeout on IOMediaBSDClient", "storage_iomedia_busy_timeout"},
        {"busy timeout on IOMediaBSDClient after sep panic", "storage_iomedia_busy_timeout"},
        {"sep panic after a watchdog timeout", "sep"},
    };
    // EXPECT_EQ does not stop the test, so one run reports every failing row, each identified by
    // its streamed text.
    for (const Case& c : cases) EXPECT_EQ(classify_dorer_family(c.text), c.family) << c.text;
}

}  // namespace
}  // namespace vkr::dorer
