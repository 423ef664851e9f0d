# One folder per module. A module's CMakeLists.txt calls
#   vkr_core_module(NAME [DEPS other modules ...] [LIBS external targets ...] [SUBDIRS folders ...])
# Its sources (those of the named sub-folders too: a layer that calls the module and is
# called by it both ways belongs to the same library) become the static library vkr_NAME
# (part of vkr_core); its *_test.cpp files
# become the test program NAME_tests, which links only that module and what it needs, so a
# module's tests build and run without the modules above it.
#
# The layering is checked here, at configure time, so that a wrong edge fails before
# anything compiles:
#   - every DEP must be a core module defined before this one (lowest first);
#   - every quoted include of the module's files ("X/file.h") must name the module itself
#     or a module it depends on, directly or through its DEPS;
#   - every DEP must be included by at least one of the module's files;
#   - no file of the core includes a header of the application (VKR_APP_SOURCE_DIR).
# Every header of a module sits in the one include folder of the core, so without these
# checks an undeclared include would still compile and only the link would sometimes tell.
if(NOT DEFINED VKR_APP_SOURCE_DIR)
  set(VKR_APP_SOURCE_DIR ${PROJECT_SOURCE_DIR}/app/src)
endif()

# The quoted include paths of `files` ("X/file.h"), one entry per path, in `out`.
function(vkr_quoted_includes out)
  set(paths)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" path "${line}")
      list(APPEND paths "${path}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

function(vkr_check_module_layering name subdirs)
  get_property(defined GLOBAL PROPERTY VKR_CORE_MODULES)
  set(reachable ${name})
  foreach(dep ${ARGN})
    if(NOT dep IN_LIST defined)
      message(FATAL_ERROR
        "Core module '${name}' links '${dep}', which is not a core module defined before it. "
        "Modules are defined lowest first in prototype-core/CMakeLists.txt; a module may link "
        "only modules listed before it.")
    endif()
    get_property(dep_reachable GLOBAL PROPERTY VKR_CORE_MODULE_${dep}_REACHABLE)
    list(APPEND reachable ${dep} ${dep_reachable})
  endforeach()
  list(REMOVE_DUPLICATES reachable)
  list(REMOVE_ITEM reachable ${name})
  set_property(GLOBAL PROPERTY VKR_CORE_MODULE_${name}_REACHABLE ${reachable})

  set(files)
  foreach(dir . ${subdirs})
    file(GLOB dir_files ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${dir_files})
  endforeach()
  # An edited include must be judged at the next build, not at the next fresh configure;
  # the scan itself takes a fraction of a second.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(used)
  foreach(file ${files})
    vkr_quoted_includes(paths ${file})
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
    foreach(path ${paths})
      string(FIND "${path}" "/" slash)
      if(slash GREATER 0)
        string(SUBSTRING "${path}" 0 ${slash} owner)
      else()
        set(owner "")
      endif()
      if(owner STREQUAL name)
        continue()
      endif()
      if(owner AND owner IN_LIST reachable)
        list(APPEND used ${owner})
        continue()
      endif()
      if(owner AND IS_DIRECTORY ${VKR_CORE_INCLUDE_DIR}/${owner})
        message(FATAL_ERROR
          "Core module '${name}' uses '${owner}' without declaring it: ${shown} includes \"${path}\". "
          "Add ${owner} to the DEPS of ${name} (it must be defined before ${name}).")
      endif()
      if(EXISTS ${VKR_APP_SOURCE_DIR}/${path})
        message(FATAL_ERROR
          "Core module '${name}' includes the application header \"${path}\" (${shown}). "
          "The core never includes app/src; let the application hand the core what it needs.")
      endif()
      message(FATAL_ERROR
        "Core module '${name}' includes \"${path}\" (${shown}), which is no header of a core module. "
        "Core headers are included as \"module/file.h\".")
    endforeach()
  endforeach()

  foreach(dep ${ARGN})
    if(NOT dep IN_LIST used)
      message(FATAL_ERROR
        "Core module '${name}' declares '${dep}' but none of its files includes a header of it. "
        "Drop ${dep} from the DEPS of ${name}.")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VKR_CORE_MODULES ${name})
endfunction()

function(vkr_core_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;SUBDIRS" ${ARGN})
  vkr_check_module_layering(${name} "${ARG_SUBDIRS}" ${ARG_DEPS})
  set(sources)
  set(tests)
  foreach(dir . ${ARG_SUBDIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
    list(APPEND sources ${dir_sources})
    list(APPEND tests ${dir_tests})
  endforeach()
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(sources)
    add_library(vkr_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(vkr_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(vkr_${name} ${scope} ${VKR_CORE_INCLUDE_DIR})
  foreach(dep ${ARG_DEPS})
    target_link_libraries(vkr_${name} ${scope} vkr_${dep})
  endforeach()
  target_link_libraries(vkr_${name} ${scope} ${ARG_LIBS})
  target_link_libraries(vkr_core INTERFACE vkr_${name})
  if(tests)
    vkr_test_program(${name}_tests ${tests})
    if(TARGET ${name}_tests)
      target_link_libraries(${name}_tests PRIVATE vkr_${name})
    endif()
  endif()
endfunction()

function(vkr_test_program target)
  if(VKR_FUZZ)
    return()
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE VKR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${VKR_TEST_TIMEOUT})
endfunction()
