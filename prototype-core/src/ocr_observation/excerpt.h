#pragma once
// Which part of a pasted or OCR text is the panic preamble: from the panic header (the
// word panic, an opening parenthesis and "cpu") up to the first section that follows it.
// Only the first preamble is ever taken; a second header ends the excerpt rather than
// being merged into it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "recognition_db/recognition_pack.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::string_view kSinglePreamble = "SINGLE_PREAMBLE";
inline constexpr std::string_view kFirstWholePreambleOnly = "FIRST_WHOLE_PREAMBLE_ONLY_NOT_MERGED";

// The sections that end a preamble, lower case, searched without regard to ASCII case.
inline constexpr std::array<std::string_view, 8> kPreambleSectionMarkers{
    "debugger message:", "kernel extensions in backtrace:", "loaded kexts:", "last started kext",
    "backtrace",         "faulting task",                   "rtkit task list", "aslr slide:",
};

// Words that, two or more together, make a headerless region look like a panic preamble.
inline constexpr std::array<std::string_view, 7> kPreambleTokens{
    "product", "kernel", "socrevision", "crashreporterkey", "panicstring", "caller", "sensor array",
};
inline constexpr std::size_t kPreambleTokenThreshold = 2;

// Written in our wording; the report's "panic" is matched too.
inline constexpr std::string_view kDorerHeaderPattern =
    R"((?i)dorer\s*\(\s*cpu(?:\b|(?P<compact>[0-9]+caller0x[0-9a-f]+\b)))";
inline constexpr std::string_view kDorerStringFallbackPattern =
    R"((?im)["']dorerString["']\s*:\s*["']([^"'\r\n]{1,512})["'])";

struct ExcerptSelection {
    std::size_t preamble_end = 0;
    std::optional<text::ByteSpan> span;  // none: no excerpt
    bool has_preamble = false;           // a whole panic header was literally seen
    std::string_view preamble_selection = kSinglePreamble;
};

// `pack` is null when no recognition pack is available; the signature path is then skipped.
Result<ExcerptSelection> select_dorer_excerpt(const text::Subject& subject,
                                              const recognition_db::RecognitionPack* pack);

}  // namespace vkr::ocr
