#pragma once
// Whether this program runs under AddressSanitizer. The sanitizer build says so once, with
// the compile definition VKR_SANITIZED_BUILD; code whose bounds the sanitizer's own
// reservations would break (a limit on the whole address space) and the tests that cannot
// work beside its allocator ask here.
namespace vkr {

#ifdef VKR_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace vkr
