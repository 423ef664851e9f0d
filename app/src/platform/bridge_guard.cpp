/*
 * Stateless helpers that make and compare secrets, pick apart Cookie and Content-Type headers,
 * escape text for the log and put a script into the page. For a session check the bridge runs each
 * Cookie header through find_cookies and hands the values to secrets_equal. The views find_cookies
 * returns point into the caller's header text, which must outlive them.
 */
#include "platform/bridge_guard.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

namespace vkr::platform {
namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

Result<std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        return fail("BRIDGE_RANDOM", "the system's random generator gave no bytes");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        // High half first: 0x3a becomes "3" then "a", so 32 bytes give the 64 characters
        // is_secret_form asks for.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    // A plain memset before the buffer is freed could be optimised away; this wipe is not.
    OPENSSL_cleanse(raw.data(), raw.size());
    return out;
}

bool is_secret_form(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

// Two empty texts count as unequal, so an empty cookie value matches nothing.
bool secrets_equal(std::string_view a, std::string_view b) {
    // The length of our secrets is public; only their bytes must not leak.
    if (a.size() != b.size() || a.empty()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string_view> find_cookies(std::string_view header, std::string_view name) {
    std::vector<std::string_view> values;
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = trim_blanks(header.substr(0, end));
        // Without the npos case, end + 1 would wrap to 0 and the loop would read the same header
        // forever.
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim_blanks(pair.substr(0, eq)) != name) continue;
        std::string_view value = trim_blanks(pair.substr(eq + 1));
        // The size check keeps a lone quote from counting as both ends, which would make size() -
        // 2 wrap.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        values.push_back(value);
    }
    return values;
}

std::string printable_for_log(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Escaping the backslash too keeps a typed "\x0a" (logged as "\x5cx0a") distinct from a
        // real newline (logged as "\x0a"). Bytes from 0x80 up pass unchanged.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool is_json_content_type(std::string_view content_type) {
    std::string_view type = trim_blanks(content_type.substr(0, content_type.find(';')));
    constexpr std::string_view kJson = "application/json";
    // Equal lengths keep kJson[i] in range below.
    if (type.size() != kJson.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        char c = type[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kJson[i]) return false;
    }
    return true;
}

std::string page_with_desktop_marker(std::string_view html, bool owner_mode) {
    std::string script = "<script>window.__VKR_DESKTOP__=true;";
    if (owner_mode) script += "window.__VKR_OWNER_MODE__=true;";
    script += "</script>";
    std::string page(html);
    // Classic inline scripts in the head run before the deferred module of the page.
    std::size_t at = page.find("</head>");
    // A page without "</head>" gets the script at its very start.
    page.insert(at == std::string::npos ? 0 : at, script);
    return page;
}

}  // namespace vkr::platform
