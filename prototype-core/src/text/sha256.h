#pragma once
// SHA-256 digests: the identity of artifacts, input bundles, notes, assets, backup files
// and journal revisions, written as 64 lower-case hexadecimal characters.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

struct evp_md_ctx_st;

namespace vkr::text {

using Sha256Digest = std::array<unsigned char, 32>;

// The digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal form of a raw digest.
std::string digest_to_hex(const Sha256Digest& digest);

// Whether `text` is a digest as written here: exactly 64 lower-case hexadecimal characters.
bool is_sha256_hex(std::string_view text);

// An incremental digest for data that arrives in pieces. After finish() or finish_hex()
// the object starts over, empty, so it can be used again.
//
// The digest library can only fail here when memory runs out; that is reported as
// std::bad_alloc, like every other allocation failure.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    Sha256Digest finish();
    std::string finish_hex();

private:
    evp_md_ctx_st* context_ = nullptr;
};

struct FileDigest {
    std::string sha256;   // 64 lower-case hexadecimal characters
    std::uint64_t bytes;  // how many bytes went into the digest
};

// Streams a regular file through the digest in 64 KiB blocks, never holding it whole.
// Links, FIFOs, sockets, devices and folders are refused before anything is read
// ("FILE_NOT_REGULAR"), as is a file over `max_bytes` ("FILE_TOO_LARGE"), also when it
// grows while read. Other codes as in base/file_io.h.
Result<FileDigest> sha256_file(const std::filesystem::path& path, std::uint64_t max_bytes);
Result<std::string> sha256_file_hex(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace vkr::text
