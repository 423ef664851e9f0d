# Compiles small uses of a Status, a Result and the JSON text reader's steps with the
# project's compiler and warning flags: a dropped one must not compile, one cast to void
# and one looked at must.
#   cmake -DCOMPILER=<c++> -DINCLUDE_DIR=<prototype-core/src> -DWORK_DIR=<scratch> -P dropped_result_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required COMPILER INCLUDE_DIR WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "dropped_result_test: ${required} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures 0)
function(compile case body out_result out_output)
  file(WRITE ${WORK_DIR}/${case}.cpp
    "#include \"base/error.h\"\n"
    "#include \"json/reader.h\"\n"
    "vkr::Status check() { return vkr::fail(\"X\"); }\n"
    "vkr::Result<int> count() { return 1; }\n"
    "int use() {\n${body}\n  return 0;\n}\n")
  execute_process(
    COMMAND ${COMPILER} -std=gnu++23 -fsyntax-only -Werror=unused-result -I${INCLUDE_DIR} ${WORK_DIR}/${case}.cpp
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

# A reader step that failed leaves nothing meaningful after it, so its answer is read.
set(reader "  vkr::json::TextReader reader(\"[1]\");\n  vkr::json::Value value;\n")
foreach(dropped "  check();" "  count();" "${reader}  reader.read_value(value);" "${reader}  reader.finish();"
                "${reader}  reader.skip_value();" "${reader}  reader.begin_list();")
  compile(dropped "${dropped}" result output)
  if(result EQUAL 0)
    message(SEND_ERROR "a dropped result compiled:${dropped}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "nodiscard")
    message(SEND_ERROR "a dropped result failed for another reason:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

foreach(kept "  (void)check();  // on purpose" "  if (!check()) return 1;\n  return *count();"
             "${reader}  if (!reader.read_value(value) || !reader.finish()) return 1;")
  compile(kept "${kept}" result output)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "a result that is looked at did not compile:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "a dropped Result does not compile")
