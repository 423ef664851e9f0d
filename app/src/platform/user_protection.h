#pragma once
// Per-user protection of small secrets (the sync credential): what the Windows Data
// Protection API gives a program there, built here as AES-256-GCM under a random key that
// only this user can read.
//
// The key is 32 random bytes in the file "user-protection.key" of the folder
// "velkora-tessaro" under the user's config folder ($XDG_CONFIG_HOME, else ~/.config). It
// never lives in the data directory, so a backup or a copied data folder carries sealed
// bytes without the key that opens them. The key file is used only when it is a regular
// file (no link, no FIFO), owned by this user, with mode 0600 and exactly 32 bytes; a key
// file that fails any of these is refused, never repaired or replaced, because another
// process may have put it there.
//
// Sealed bytes are the 12-byte nonce, the ciphertext and the 16-byte tag. Opening fails
// where the Data Protection API fails: another user's key (or a key made anew), altered
// bytes, a truncated file. There is no clear-text fallback in either direction.
//
// Error codes: "PROTECTION_KEY" (no config folder can be named; the key cannot be made,
// read or trusted), "PROTECTION_FAILED" (the cipher refused: altered or foreign bytes).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::platform {

inline constexpr std::string_view kProtectionKeyFolder = "velkora-tessaro";
inline constexpr std::string_view kProtectionKeyFile = "user-protection.key";

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when HOME is absolute,
// else nothing.
std::optional<std::filesystem::path> user_config_folder();

class UserProtection {
public:
    // The key folder under the current user's config folder, looked up at every use so
    // that the process follows its environment as the data directory does.
    static UserProtection for_current_user();
    // A fixed key folder (the folder that holds the key file itself).
    static UserProtection with_key_folder(std::filesystem::path folder);

    // Seals `plain`; makes the key (and its folder, mode 0700) when there is none yet.
    Result<std::string> protect(std::string_view plain) const;
    // Opens what `protect` sealed. Never makes a key: without one nothing can be opened.
    Result<std::string> unprotect(std::string_view sealed) const;

private:
    explicit UserProtection(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
    Result<std::filesystem::path> key_folder() const;

    std::optional<std::filesystem::path> folder_;
};

}  // namespace vkr::platform
