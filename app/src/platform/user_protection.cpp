/*
 * Seals short secrets with AES-256-GCM under a per-user key file and opens them again. Sealing
 * reads the key, makes it when there is none, reads it back and encrypts; opening takes the same
 * path but stops when the key is absent. The key file is read afresh on each call, so the one
 * thing an object holds is an optional fixed folder. Trouble with the key or its folder comes back
 * as PROTECTION_KEY and trouble in the cipher step as PROTECTION_FAILED.
 */
#include "platform/user_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/file_io.h"
#include "base/unique_fd.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

// These three sizes fix the sealed layout of nonce, ciphertext, tag. Changing one makes existing
// key files or sealed bytes unreadable.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// Bound to the purpose, so bytes sealed here never open as something sealed elsewhere
// under the same key.
constexpr std::string_view kAssociatedData = "velkora-tessaro user protection v1";

using Key = std::array<unsigned char, kKeyBytes>;

// Frees the context on every return path, early failures included.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Null, empty and relative values all come back as null, so callers need a single test.
const char* absolute_or_null(const char* value) {
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// The key as found, or "PROTECTION_KEY"; `missing` tells a key that is simply not there yet
// from one that is there and refused.
Result<Key> read_key(const fs::path& key_path, bool& missing) {
    missing = false;
    auto fd = open_regular_file(key_path);
    if (!fd) {
        missing = fd.error().code == "FILE_NOT_FOUND";
        return fail("PROTECTION_KEY", fd.error().detail);
    }
    // The checks run on the open descriptor, not the path, so they describe the same file that is
    // read below even if the name is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return fail("PROTECTION_KEY", "stat");
    // Anyone else who could read or replace the key could open every sealed secret.
    if (info.st_uid != ::geteuid()) return fail("PROTECTION_KEY", "key file of another user");
    // The mask keeps the set-id and sticky bits along with the permissions, and the match is
    // exact: 0400 is refused just as 0644 is.
    if ((info.st_mode & 07777) != 0600) return fail("PROTECTION_KEY", "key file mode is not 0600");
    auto bytes = read_opened_file_limited(fd->get(), kKeyBytes);
    if (!bytes || bytes->size() != kKeyBytes) return fail("PROTECTION_KEY", "key file size");
    Key key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // The heap buffer still holds the key after the copy, so it is wiped before it is released.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return key;
}

// A write may take fewer bytes than asked: if 20 of 32 go out, the loop continues at byte 20 with
// 12 left. An interrupted call is retried; other errors end it.
Status write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("PROTECTION_KEY", "write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ok();
}

// A new key is written whole under a temporary name and then linked into place, which
// fails when the name exists: two processes that both find no key agree on the first one
// linked, and nobody ever reads a key that is half written.
Status make_key(const fs::path& folder, const fs::path& key_path) {
    std::error_code ec;
    // Parent folders get default modes; the last one is created as 0700. EEXIST is accepted
    // because another process may make the folder between the check and mkdir. An existing folder
    // keeps its mode.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("PROTECTION_KEY", "folder");
    }
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("PROTECTION_KEY", "random");
    std::array<unsigned char, 8> name_bytes{};
    if (RAND_bytes(name_bytes.data(), static_cast<int>(name_bytes.size())) != 1) {
        return fail("PROTECTION_KEY", "random");
    }
    std::string suffix;
    // Each random byte gives one hex digit from its low four bits, so 0xA7 adds "7" and the suffix
    // has eight characters.
    for (unsigned char b : name_bytes) suffix += "0123456789abcdef"[b & 0x0F];
    const fs::path partial = folder / (std::string(kProtectionKeyFile) + "." + suffix + ".partial");
    // O_EXCL makes the open fail if the name is already taken, so no existing file is written
    // over.
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail("PROTECTION_KEY", "create");
    // The steps sit in a lambda so that a failure in one of them still reaches the key wipe and
    // the unlink below.
    Status written = [&]() -> Status {
        // The umask can take bits away from the mode given to open, and read_key accepts exactly
        // 0600.
        if (::fchmod(fd.get(), 0600) != 0) return fail("PROTECTION_KEY", "mode");
        VKR_TRY(write_all(fd.get(), key.data(), key.size()));
        // Flush and close come before the link, so an error in either keeps the key from appearing
        // under its final name.
        if (::fsync(fd.get()) != 0) return fail("PROTECTION_KEY", "flush");
        if (fd.close_checked() != 0) return fail("PROTECTION_KEY", "close");
        // EEXIST counts as success: another process linked its key first, and protect then reads
        // that one instead of this one.
        if (::link(partial.c_str(), key_path.c_str()) != 0 && errno != EEXIST) {
            return fail("PROTECTION_KEY", "link");
        }
        return ok();
    }();
    OPENSSL_cleanse(key.data(), key.size());
    ::unlink(partial.c_str());
    return written;
}

// Returns nonce, ciphertext and tag in one string. A 14-byte text gives 12 + 14 + 16 = 42 bytes.
Result<std::string> seal(const Key& key, std::string_view plain) {
    // GCM loses its protection if a nonce repeats under one key, so each seal draws a new one.
    std::array<unsigned char, kNonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return fail("PROTECTION_FAILED", "random");
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return fail("PROTECTION_FAILED", "context");
    std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    std::copy(nonce.begin(), nonce.end(), out_bytes);
    int length = 0;
    int final_length = 0;
    // The order matters: cipher, nonce length, then key and nonce. The associated data goes in
    // before the text, with a null output because it is authenticated but not stored. The tag can
    // be fetched only after the final call.
    const bool sealed =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                          static_cast<int>(kAssociatedData.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out_bytes + kNonceBytes, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out_bytes + kNonceBytes + length, &final_length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out_bytes + kNonceBytes + plain.size()) == 1;
    if (!sealed) return fail("PROTECTION_FAILED", "encrypt");
    return out;
}

Result<std::string> open_sealed(const Key& key, std::string_view sealed) {
    // Without this check the unsigned subtraction below would wrap. Exactly 28 bytes passes and
    // stands for an empty text.
    if (sealed.size() < kNonceBytes + kTagBytes) return fail("PROTECTION_FAILED", "too short");
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t cipher_size = sealed.size() - kNonceBytes - kTagBytes;
    std::array<unsigned char, kTagBytes> tag{};
    std::copy(in + kNonceBytes + cipher_size, in + sealed.size(), tag.begin());
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return fail("PROTECTION_FAILED", "context");
    std::string plain(cipher_size, '\0');
    auto* plain_bytes = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    int final_length = 0;
    // Mirrors seal, with the nonce taken from the first 12 bytes. The associated data must be
    // identical, and the expected tag is set before the final call that compares it.
    const bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), in) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                          static_cast<int>(kAssociatedData.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), plain_bytes, &length, in + kNonceBytes, static_cast<int>(cipher_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        // The tag is checked here: any altered byte, or another key, fails.
        EVP_DecryptFinal_ex(context.get(), plain_bytes + length, &final_length) == 1;
    if (!opened) {
        // The update call has already written decrypted bytes that the tag did not confirm, so
        // they are wiped rather than returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return fail("PROTECTION_FAILED", "decrypt");
    }
    return plain;
}

}  // namespace

std::optional<fs::path> user_config_folder() {
    // The XDG rules ignore a relative config home: it would move with the working folder.
    if (const char* xdg = absolute_or_null(std::getenv("XDG_CONFIG_HOME"))) return fs::path(xdg);
    // A HOME of /home/u gives /home/u/.config.
    if (const char* home = absolute_or_null(std::getenv("HOME"))) return fs::path(home) / ".config";
    return std::nullopt;
}

UserProtection UserProtection::for_current_user() { return UserProtection(std::nullopt); }

UserProtection UserProtection::with_key_folder(fs::path folder) { return UserProtection(std::move(folder)); }

Result<fs::path> UserProtection::key_folder() const {
    // A fixed folder is used as given, without the subfolder name that is appended to the config
    // folder below.
    if (folder_) return *folder_;
    std::optional<fs::path> config = user_config_folder();
    if (!config) return fail("PROTECTION_KEY", "no config folder");
    return *config / kProtectionKeyFolder;
}

Result<std::string> UserProtection::protect(std::string_view plain) const {
    const fs::path folder = VKR_TRY(key_folder());
    const fs::path key_path = folder / kProtectionKeyFile;
    bool missing = false;
    auto key = read_key(key_path, missing);
    // Only an absent key is made. A refused key skips this block and its error is returned below.
    if (!key && missing) {
        VKR_TRY(make_key(folder, key_path));
        // Reading back, rather than using the key just generated, makes the loser of a race seal
        // with the key that is really on disk, and puts a new file through the same checks.
        key = read_key(key_path, missing);
    }
    if (!key) return std::unexpected(key.error());
    auto sealed = seal(*key, plain);
    // The result is held first so that the key is wiped whether sealing worked or not.
    OPENSSL_cleanse(key->data(), key->size());
    return sealed;
}

Result<std::string> UserProtection::unprotect(std::string_view sealed) const {
    const fs::path folder = VKR_TRY(key_folder());
    bool missing = false;
    // Here an absent key is an error like the others, so `missing` goes unread.
    Key key = VKR_TRY(read_key(folder / kProtectionKeyFile, missing));
    auto plain = open_sealed(key, sealed);
    OPENSSL_cleanse(key.data(), key.size());
    return plain;
}

}  // namespace vkr::platform
