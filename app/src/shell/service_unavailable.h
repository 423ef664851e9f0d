#pragma once
// The answer of a service whose subsystem is not in the program yet. Its stub stands where
// the service will, so the command in front of it already reads its arguments, applies its
// guards and takes its gate exactly as it will; the listing test (service_unavailable_test)
// keeps the list of what still answers this way.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::shell {

inline constexpr std::string_view kServiceUnavailable = "SERVICE_UNAVAILABLE";

// `service` (the missing function's name) rides along as the detail, for logs.
inline std::unexpected<Error> service_unavailable(std::string_view service) {
    return fail(std::string(kServiceUnavailable), std::string(service));
}

}  // namespace vkr::shell
