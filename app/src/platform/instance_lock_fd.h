#pragma once
// For the restart: the descriptor of the instance lock this process holds (-1: none),
// which the restart keeps open across the exec for the next image to adopt.
namespace vkr::platform {
int held_instance_lock_fd();
}  // namespace vkr::platform
