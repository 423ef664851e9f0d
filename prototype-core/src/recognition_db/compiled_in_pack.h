#pragma once
// The recognition pack compiled into the program: the exact texts of its manifest, sources
// and signatures files, generated at build time from prototype-core/data/recognition (the
// manifest's two digests are taken there over the embedded bytes).
#include <string_view>

namespace vkr::recognition_db {

extern const std::string_view kCompiledInManifest;
extern const std::string_view kCompiledInSources;
extern const std::string_view kCompiledInSignatures;

}  // namespace vkr::recognition_db
