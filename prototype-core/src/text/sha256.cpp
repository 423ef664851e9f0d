/*
 * Computes SHA-256 through OpenSSL's EVP interface, for bytes in memory, for data fed in pieces
 * and for files. A Sha256 object owns one context that is ready for input between calls, so
 * update() and finish() need no separate start. The file path opens a descriptor, checks the
 * reported size, then feeds blocks to such an object while counting the bytes against the cap.
 * Digest failures are thrown as std::bad_alloc, while file failures travel back in the Result.
 */
#include "text/sha256.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "base/file_io.h"

namespace vkr::text {
namespace {

constexpr std::size_t kFileBlock = 64 * 1024;

// Fetched once per process: with OpenSSL 3 an implicit fetch on every init costs a
// provider lookup under a lock. Never freed, like the other process-wide tables.
const EVP_MD* sha256_algorithm() {
    // A function-local static is initialised once even when several threads arrive together. If
    // the fetch yields nothing, the EVP_sha256() handle stands in for it.
    static const EVP_MD* const algorithm = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return algorithm;
}

void check(int openssl_result) {
    if (openssl_result != 1) throw std::bad_alloc();
}

EVP_MD_CTX* new_started_context() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw std::bad_alloc();
    // No object owns the context yet, so a failed start has to free it here before throwing.
    if (EVP_DigestInit_ex(context, sha256_algorithm(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        throw std::bad_alloc();
    }
    return context;
}

}  // namespace

std::string digest_to_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(digest.size() * 2, '\0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half of the byte comes first: 0xba gives index 11, 'b', then index 10, 'a'.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return hex;
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Sha256::Sha256() : context_(new_started_context()) {}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    // Without this test a self-move would free the context and then keep the dangling pointer.
    if (this != &other) {
        EVP_MD_CTX_free(context_);
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

void Sha256::update(std::string_view bytes) {
    // A moved-from digest starts over rather than touching a missing context.
    if (context_ == nullptr) context_ = new_started_context();
    // An empty view may carry a null pointer and adds nothing to the digest, so it is not passed
    // on.
    if (!bytes.empty()) check(EVP_DigestUpdate(context_, bytes.data(), bytes.size()));
}

Sha256Digest Sha256::finish() {
    if (context_ == nullptr) context_ = new_started_context();
    Sha256Digest digest{};
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(context_, digest.data(), &length));
    // A finalised context accepts no more data until it is initialised again.
    check(EVP_DigestInit_ex(context_, sha256_algorithm(), nullptr));
    return digest;
}

std::string Sha256::finish_hex() { return digest_to_hex(finish()); }

std::string sha256_hex(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_algorithm(), nullptr));
    return digest_to_hex(digest);
}

Result<FileDigest> sha256_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    UniqueFd fd = VKR_TRY(open_regular_file(path));
    struct stat info {};
    // Asks the open descriptor, not the path, so the size belongs to the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return fail(std::string(kFileIo), "stat " + path.string());
    const auto reported = static_cast<std::uint64_t>(info.st_size);
    if (reported > max_bytes) {
        return fail(std::string(kFileTooLarge), path.string() + ": " + std::to_string(reported) + " bytes");
    }

    Sha256 digest;
    std::string block(kFileBlock, '\0');
    std::uint64_t total = 0;
    for (;;) {
        // Never ask past max_bytes + 1: one byte over is enough to refuse a file that
        // grew since its size was read. (total <= max_bytes here, and the + 1 only
        // happens below one block, so nothing overflows even for the largest cap.)
        const std::uint64_t left = max_bytes - total;
        // With a cap of 16 the first request is for 17 bytes, and receiving 17 proves the file too
        // large. Once total equals the cap, left is 0 and one byte is still requested, which tells
        // a file that ends there from one that goes on.
        const std::size_t want = left >= kFileBlock ? kFileBlock : static_cast<std::size_t>(left + 1);
        const std::size_t got = VKR_TRY(read_chunk(fd.get(), std::span<char>(block.data(), want)));
        if (got == 0) break;
        total += got;
        if (total > max_bytes) {
            return fail(std::string(kFileTooLarge), path.string() + ": grew past " + std::to_string(max_bytes));
        }
        digest.update(std::string_view(block.data(), got));
    }
    return FileDigest{digest.finish_hex(), total};
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path, std::uint64_t max_bytes) {
    FileDigest file = VKR_TRY(sha256_file(path, max_bytes));
    // A member of a local is not moved implicitly on return, hence the explicit move.
    return std::move(file.sha256);
}

}  // namespace vkr::text
