#pragma once
// For the restart: the descriptors of the instance locks this process holds (-1: none),
// which the restart keeps open across the exec for the next image to adopt.
namespace vkr::platform {
int held_instance_lock_fd();
int held_data_folder_lock_fd();
}  // namespace vkr::platform
