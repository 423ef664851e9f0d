# Turns one data file into a C++ source that holds its bytes, so compiled-in data needs no
# file at run time and no compiler support for #embed.
#
#   include(${PROJECT_SOURCE_DIR}/prototype-core/data/embed_file.cmake)
#   vkr_embed_file(TARGET vkr_x FILE data.json NAMESPACE vkr::x SYMBOL kDataJson)
#
# adds a generated source to TARGET that defines
#   extern const std::string_view NAMESPACE::SYMBOL;   (the file's bytes, unchanged)
# and regenerates it whenever the file changes.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: INPUT, OUTPUT, NAMESPACE, SYMBOL come in with -D.
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Thirty-two bytes a line keeps the generated file readable in a diff.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
constexpr char kBytes[${byte_count} + 1] = {
    ${bytes}'\\0'};
}  // namespace
extern const std::string_view ${SYMBOL};
const std::string_view ${SYMBOL}(kBytes, ${byte_count});
}  // namespace ${NAMESPACE}
")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(VKR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(vkr_embed_file)
  cmake_parse_arguments(ARG "" "TARGET;FILE;NAMESPACE;SYMBOL" "" ${ARGN})
  get_filename_component(input ${ARG_FILE} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${ARG_SYMBOL}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${ARG_NAMESPACE}
            -DSYMBOL=${ARG_SYMBOL} -P ${VKR_EMBED_SCRIPT}
    DEPENDS ${input} ${VKR_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${output})
endfunction()
