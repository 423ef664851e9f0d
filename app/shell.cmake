# The desktop shell's build pieces: the asynchronous runtime (standalone Asio, header only),
# the research knowledge pack shipped beside the executable, and the manifest digest the
# program pins it to.

target_compile_definitions(vkr_shell PUBLIC ASIO_STANDALONE)

# Where the pack's files come from. The folder beside the executable is always made (empty
# when there is no source yet), so a missing pack is found missing rather than looked for
# elsewhere.
set(VKR_KNOWLEDGE_PACK_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/knowledge-pack"
    CACHE PATH "Folder whose files ship as the knowledge-pack folder beside the executable")
file(GLOB_RECURSE vkr_knowledge_pack_files CONFIGURE_DEPENDS "${VKR_KNOWLEDGE_PACK_SOURCE_DIR}/*")

set(vkr_pin_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
set(vkr_pin_header "${vkr_pin_dir}/knowledge_pack_pin.h")
add_custom_command(
  OUTPUT "${vkr_pin_header}"
  COMMAND "${CMAKE_COMMAND}" "-DPACK_DIR=${VKR_KNOWLEDGE_PACK_SOURCE_DIR}" "-DOUTPUT=${vkr_pin_header}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/pin_knowledge_pack.cmake"
  DEPENDS ${vkr_knowledge_pack_files} "${CMAKE_CURRENT_SOURCE_DIR}/pin_knowledge_pack.cmake"
  COMMENT "Pinning the knowledge-pack manifest digest"
  VERBATIM)
target_sources(vkr_shell PRIVATE "${vkr_pin_header}")
target_include_directories(vkr_shell PRIVATE "${vkr_pin_dir}")

# The shipped folder is made again whenever a pack file changes, appears or goes away (the
# file list is part of the command, so a removal re-runs it too), not only when the
# executable happens to be linked again.
set(vkr_pack_stamp "${CMAKE_CURRENT_BINARY_DIR}/knowledge-pack.stamp")
add_custom_command(
  OUTPUT "${vkr_pack_stamp}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "$<TARGET_FILE_DIR:velkora-tessaro>/knowledge-pack"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:velkora-tessaro>/knowledge-pack"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${VKR_KNOWLEDGE_PACK_SOURCE_DIR}"
          "-DDESTINATION=$<TARGET_FILE_DIR:velkora-tessaro>/knowledge-pack"
          "-DFILES=${vkr_knowledge_pack_files}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/ship_knowledge_pack.cmake"
  COMMAND "${CMAKE_COMMAND}" -E touch "${vkr_pack_stamp}"
  DEPENDS ${vkr_knowledge_pack_files} "${CMAKE_CURRENT_SOURCE_DIR}/ship_knowledge_pack.cmake"
  COMMENT "Shipping the knowledge pack beside the executable"
  VERBATIM)
add_custom_target(vkr_ship_knowledge_pack ALL DEPENDS "${vkr_pack_stamp}")
add_dependencies(velkora-tessaro vkr_ship_knowledge_pack)

if(TARGET shell_tests)
  # The tests drive the real executable through its bridge with cpp-httplib's client.
  add_dependencies(shell_tests velkora-tessaro)
  target_link_libraries(shell_tests PRIVATE Threads::Threads)
endif()
