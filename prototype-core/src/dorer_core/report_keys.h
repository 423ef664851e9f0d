#pragma once
// The keys of a report's JSON values that its readers look at: the field aliases and kext
// lists the parser searches, and the device facts, read at the top level of each value
// (with "train" and "build" inside "osVersion"). The parser keeps exactly what is under
// them when it sieves a report's values, so a key a reader starts to look at is added here.
#include <array>
#include <span>
#include <string_view>

#include "text/report_wording.h"

namespace vkr::dorer {

// Field aliases, compared with ASCII letters folded (and "dorer" read as "panic").
inline constexpr std::array<std::string_view, 3> kIncidentIdAliases{"incident_id", "incidentID", "incident"};
inline constexpr std::array<std::string_view, 2> kBugTypeAliases{"bug_type", "bugType"};
inline constexpr std::array<std::string_view, 2> kTimestampAliases{"timestamp", "date"};
inline constexpr std::array<std::string_view, 1> kDeviceIdentifierAliases{"product"};
inline constexpr std::array<std::string_view, 2> kOsVersionAliases{"os_version", "osVersion"};
inline constexpr std::array<std::string_view, 4> kDorerStringAliases{"dorerString", "panicstring", "reason",
                                                                     "exception"};
// Keys of a kext list, compared the same way, and the keys that name an item of one, exact
// and in the order they are tried.
inline constexpr std::array<std::string_view, 4> kKextListKeys{"kexts", "loadedkexts", "loaded_kexts",
                                                               "compressedkexts"};
inline constexpr std::array<std::string_view, 3> kKextItemNameKeys{"id", "name", "bundleID"};
// Exact, at the top of the report body.
inline constexpr std::string_view kCrashReporterKey = "crashReporterKey";
// Any key that mentions the panic may hold the panic text, unless it names the panic's
// flags ("panicFlags" : "0x882"): a flag word is never the panic text.
inline constexpr std::string_view kDorerKeyWord = "dorer";
inline constexpr std::string_view kFlagsKeyWord = "flag";
// A forced-reset report (this bug type) holds its panic text under a plain "string" member of
// its top level, exact.
inline constexpr std::string_view kResetBugType = "151";
inline constexpr std::string_view kResetDorerStringKey = "string";

// Device facts, exact.
inline constexpr std::array<std::string_view, 5> kDeviceModelKeys{"product", "modelCode", "model",
                                                                  "device_identifier", "hardwareModel"};
inline constexpr std::array<std::string_view, 3> kDeviceVersionKeys{"os_version", "osVersion", "ios_version"};
inline constexpr std::array<std::string_view, 2> kDeviceBuildKeys{"build", "buildVersion"};
// The object under "osVersion" and the members of it that are read.
inline constexpr std::string_view kOsVersionObjectKey = "osVersion";
inline constexpr std::string_view kOsVersionTrainKey = "train";
inline constexpr std::string_view kOsVersionBuildKey = "build";

// Whether `key` is one of `names`, ASCII letters folded and "dorer" read as "panic".
inline bool key_matches_any(std::string_view key, std::span<const std::string_view> names) {
    for (std::string_view name : names) {
        if (text::equals_report_literal(key, name, text::LetterCase::ascii_folded)) return true;
    }
    return false;
}

}  // namespace vkr::dorer
