#pragma once
// The sizes that bound what the input side takes in: each one bounds the memory of a single
// call, and the page never comes near them with a real report or screenshot.
#include <cstddef>

namespace vkr::input {

// A report text, pasted, decoded from a file or read from screenshots.
inline constexpr std::size_t kMaxTextBytes = 2'097'152;
// A file of any kind: a screenshot, or a report file before it is decoded.
inline constexpr std::size_t kMaxFileBytes = 10'485'760;
// Base64 texts: a text file to decode (about 2.25 MiB), a file to classify (about 10.5 MiB).
inline constexpr std::size_t kMaxDecodeBase64Bytes = 3'145'728;
inline constexpr std::size_t kMaxFileBase64Bytes = 14'680'064;
// Screenshots of one report: their count, and their OCR results as compact JSON.
inline constexpr std::size_t kMaxImages = 6;
inline constexpr std::size_t kMaxImageGroupJsonBytes = 16'777'216;
// A draft: an artifact's file name, and all its artifacts decoded together.
inline constexpr std::size_t kMaxArtifactNameBytes = 256;
inline constexpr std::size_t kMaxDraftDecodedBytes = 20'971'520;
// A correction note.
inline constexpr std::size_t kMaxCorrectionNoteBytes = 4'000;

}  // namespace vkr::input
