# Configures tiny scratch projects built with modules.cmake and checks that a wrong edge
# between core modules stops the configure with a message naming both ends, while a
# correct layering (transitive includes included) configures.
#   cmake -DMODULES_CMAKE=<path> -DWORK_DIR=<scratch folder> [-DGENERATOR=<name>] -P module_layering_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required MODULES_CMAKE WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "module_layering_test: ${required} is not set")
  endif()
endforeach()
if(NOT DEFINED GENERATOR)
  set(GENERATOR Ninja)
endif()

set(failures 0)

# A scratch project: `modules` is a list of "name:dep,dep" in definition order; `files` a
# list of "module/file.h=line of text" written into the core source folder (a file may get
# several lines); app/src/shell/window.h always exists.
function(write_project case modules files)
  set(root ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/src ${root}/app/src/shell)
  file(WRITE ${root}/app/src/shell/window.h "#pragma once\n")
  set(order)
  foreach(module ${modules})
    string(REPLACE ":" ";" parts "${module}")
    list(GET parts 0 name)
    list(LENGTH parts count)
    set(deps "")
    if(count GREATER 1)
      list(GET parts 1 deps)
      string(REPLACE "," " " deps "${deps}")
    endif()
    file(MAKE_DIRECTORY ${root}/src/${name})
    file(WRITE ${root}/src/${name}/${name}.h "#pragma once\n")
    file(WRITE ${root}/src/${name}/CMakeLists.txt "vkr_core_module(${name} DEPS ${deps})\n")
    list(APPEND order ${name})
  endforeach()
  foreach(entry ${files})
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 line)
    file(APPEND ${root}/src/${path} "${line}\n")
  endforeach()
  file(WRITE ${root}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(layering LANGUAGES NONE)\n"
    "include(${MODULES_CMAKE})\n"
    "add_library(vkr_core INTERFACE)\n"
    "set(VKR_CORE_INCLUDE_DIR \${CMAKE_CURRENT_SOURCE_DIR}/src)\n"
    "foreach(module ${order})\n"
    "  add_subdirectory(src/\${module})\n"
    "endforeach()\n")
endfunction()

function(configure case out_result out_output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -S ${WORK_DIR}/${case} -B ${WORK_DIR}/${case}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # The message is wrapped at the terminal width; one line reads more easily in a check.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(expect_configures case modules files)
  write_project(${case} "${modules}" "${files}")
  configure(${case} result output)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${case}: expected the configure to pass, it failed:\n${output}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

function(expect_refusal case modules files expected)
  write_project(${case} "${modules}" "${files}")
  configure(${case} result output)
  if(result EQUAL 0)
    message(SEND_ERROR "${case}: expected the configure to fail, it passed")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "${expected}")
    message(SEND_ERROR "${case}: the configure failed without the message \"${expected}\":\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# base <- text <- json; json may include base, which it reaches through text.
expect_configures(layered_modules "base;text:base;json:text"
  "text/text.h=#include \"base/base.h\";json/json.h=#include \"text/text.h\";json/json.h=#include \"base/base.h\"")

expect_refusal(links_later_module "base;text:base,json;json:base"
  "text/text.h=#include \"base/base.h\""
  "Core module 'text' links 'json', which is not a core module defined before it")

expect_refusal(links_unknown_module "base;text:base,textt"
  "text/text.h=#include \"base/base.h\""
  "Core module 'text' links 'textt', which is not a core module defined before it")

expect_refusal(includes_undeclared_module "base;text:base;json:base"
  "text/text.h=#include \"base/base.h\";json/json.h=#include \"base/base.h\";json/reader.cpp=#include \"text/text.h\""
  "Core module 'json' uses 'text' without declaring it: src/json/reader.cpp includes \"text/text.h\"")

expect_refusal(includes_later_module "base;text:base;json:text"
  "text/text.h=#include \"base/base.h\";text/text.h=#include \"json/json.h\";json/json.h=#include \"text/text.h\""
  "Core module 'text' uses 'json' without declaring it")

expect_refusal(includes_app_header "base;json:base"
  "json/json.h=#include \"base/base.h\";json/json.h=#include \"shell/window.h\""
  "Core module 'json' includes the application header \"shell/window.h\"")

expect_refusal(declares_unused_module "base;text:base;json:base,text"
  "text/text.h=#include \"base/base.h\";json/json.h=#include \"base/base.h\""
  "Core module 'json' declares 'text' but none of its files includes a header of it")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering case(s) failed")
endif()
message(STATUS "every layering case behaves")
