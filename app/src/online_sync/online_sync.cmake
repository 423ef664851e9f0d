# Case sync's build pieces: libcurl, the sync server's base address and the public root
# certificates, both compiled in.

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vkr_shell PUBLIC PkgConfig::CURL)

set(vkr_sync_generated "${CMAKE_CURRENT_BINARY_DIR}/generated/online_sync")
file(MAKE_DIRECTORY "${vkr_sync_generated}")
target_include_directories(vkr_shell PRIVATE "${vkr_sync_generated}")

# No server of ours exists to ship: the program is built without an address (case sync not
# configured, no worker) unless a build names one.
set(VKR_SYNC_BASE_URL "" CACHE STRING
    "The sync server's https base address compiled into the program; empty: case sync is not configured")
string(REPLACE "\\" "\\\\" vkr_sync_base_url_escaped "${VKR_SYNC_BASE_URL}")
string(REPLACE "\"" "\\\"" vkr_sync_base_url_escaped "${vkr_sync_base_url_escaped}")
file(CONFIGURE OUTPUT "${vkr_sync_generated}/sync_base_address.inc"
     CONTENT "inline constexpr std::string_view kCompiledSyncBaseUrl = \"@vkr_sync_base_url_escaped@\";\n"
     @ONLY)

# The roots the client trusts, taken from Debian's ca-certificates at build time.
set(VKR_SYNC_ROOT_CERTIFICATES "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of the public root certificates compiled into the sync client")
set(vkr_sync_roots_source "${vkr_sync_generated}/sync_root_certificates.cpp")
add_custom_command(
  OUTPUT "${vkr_sync_roots_source}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${VKR_SYNC_ROOT_CERTIFICATES}" "-DOUTPUT=${vkr_sync_roots_source}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/src/online_sync/embed_root_certificates.cmake"
  DEPENDS "${VKR_SYNC_ROOT_CERTIFICATES}" "${CMAKE_CURRENT_SOURCE_DIR}/src/online_sync/embed_root_certificates.cmake"
  COMMENT "Compiling in the sync client's root certificates"
  VERBATIM)
target_sources(vkr_shell PRIVATE "${vkr_sync_roots_source}")
vkr_generated_sources("${vkr_sync_roots_source}")

if(TARGET shell_tests)
  # The sync tests run a TLS server of their own on the loopback address.
  target_link_libraries(shell_tests PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()

# The same program as a build that names a sync server would make, with the loopback
# address, where nothing answers: the browser tests show the configured case-sync panel
# with it. Its own base address object comes before the shell library, so the library's
# is never linked.
if(VKR_BUILD_WEB AND NOT VKR_FUZZ)
  set(vkr_sync_configured_generated "${CMAKE_CURRENT_BINARY_DIR}/generated/online_sync_configured")
  file(CONFIGURE OUTPUT "${vkr_sync_configured_generated}/sync_base_address.inc"
       CONTENT "inline constexpr std::string_view kCompiledSyncBaseUrl = \"https://127.0.0.1\";\n")
  add_executable(velkora-tessaro-sync-configured ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/src/online_sync/base_address.cpp)
  target_include_directories(velkora-tessaro-sync-configured PRIVATE "${vkr_sync_configured_generated}")
  target_link_libraries(velkora-tessaro-sync-configured PRIVATE vkr_shell)
  add_dependencies(velkora-tessaro-sync-configured web_bundle)
endif()
