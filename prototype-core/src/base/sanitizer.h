#pragma once
// Whether this program runs under AddressSanitizer. The sanitizer build says so once, with
// the compile definition VKR_SANITIZED_BUILD; code whose bounds the sanitizer would break (a
// limit on the whole address space, of which it reserves terabytes; a limit on time, which
// its checks stretch) and the tests that cannot work beside its allocator ask here.
namespace vkr {

#ifdef VKR_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// How many times as long the same work takes in this build. The sanitizer checks every
// allocation and access: an OCR job on a phone screenshot took 4.4 times the processor time
// of the release build (17 s against 3.8 s). A limit on how long work may run (not on what
// it may do) is this many times as long, so that it stops the same work in both builds.
inline constexpr int kSlowdown = kSanitizedBuild ? 4 : 1;

}  // namespace vkr
