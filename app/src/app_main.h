#pragma once
// The whole life of the process: a short-lived mode chosen by the first argument, or the
// desktop application (data directory in the environment, a pending restore completed,
// managed states, the command dispatcher, the window and its event loop).
namespace vkr {

// Exit status 0 when the mode or the window ends normally; 101 after a start-up failure,
// whose message has then gone to standard error.
int app_main(int argc, char** argv);

inline constexpr int kStartupFailureStatus = 101;

}  // namespace vkr
