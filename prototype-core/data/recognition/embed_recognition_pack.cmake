# Builds the compiled-in recognition pack from the three data files beside this script.
#
# The data files keep one record per line so that a change reads well in a diff; the pack
# the program carries is compact (no blank between tokens). A raw line break can never
# stand inside a JSON string, so dropping every CR and LF byte is an exact compaction.
# The manifest pins the other two texts by their SHA-256, so the digests are taken here,
# over the compacted bytes that the program embeds, and written into the manifest.
#
#   include(.../embed_recognition_pack.cmake)
#   vkr_embed_recognition_pack(TARGET vkr_x NAMESPACE vkr::x)
#
# adds a generated source to TARGET that defines, in NAMESPACE,
#   extern const std::string_view kCompiledInManifest, kCompiledInSources,
#                                 kCompiledInSignatures;

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: DATA_DIR, WORK_DIR, OUTPUT and NAMESPACE come in with -D.
  function(compact_json_lines input output)
    file(READ "${input}" text)
    string(REPLACE "\r" "" text "${text}")
    string(REPLACE "\n" "" text "${text}")
    file(WRITE "${output}" "${text}")
  endfunction()

  function(cpp_byte_array name file out_var)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR byte_count "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n    " bytes "${bytes}")
    set(${out_var} "constexpr char ${name}[${byte_count} + 1] = {\n    ${bytes}'\\0'};\nconstexpr std::size_t ${name}Size = ${byte_count};\n" PARENT_SCOPE)
  endfunction()

  compact_json_lines("${DATA_DIR}/sources.json" "${WORK_DIR}/sources.json")
  compact_json_lines("${DATA_DIR}/signatures.json" "${WORK_DIR}/signatures.json")
  file(SHA256 "${WORK_DIR}/sources.json" sources_sha256)
  file(SHA256 "${WORK_DIR}/signatures.json" signatures_sha256)

  file(READ "${DATA_DIR}/manifest.json.in" manifest)
  string(REPLACE "\r" "" manifest "${manifest}")
  string(REPLACE "\n" "" manifest "${manifest}")
  string(REPLACE "@SOURCES_SHA256@" "${sources_sha256}" manifest "${manifest}")
  string(REPLACE "@SIGNATURES_SHA256@" "${signatures_sha256}" manifest "${manifest}")
  file(WRITE "${WORK_DIR}/manifest.json" "${manifest}")

  cpp_byte_array(kManifestBytes "${WORK_DIR}/manifest.json" manifest_array)
  cpp_byte_array(kSourcesBytes "${WORK_DIR}/sources.json" sources_array)
  cpp_byte_array(kSignaturesBytes "${WORK_DIR}/signatures.json" signatures_array)
  file(WRITE "${OUTPUT}.tmp"
"// Generated from prototype-core/data/recognition; do not edit.
#include <cstddef>
#include <string_view>

namespace ${NAMESPACE} {
namespace {
${manifest_array}${sources_array}${signatures_array}}  // namespace
extern const std::string_view kCompiledInManifest;
extern const std::string_view kCompiledInSources;
extern const std::string_view kCompiledInSignatures;
const std::string_view kCompiledInManifest(kManifestBytes, kManifestBytesSize);
const std::string_view kCompiledInSources(kSourcesBytes, kSourcesBytesSize);
const std::string_view kCompiledInSignatures(kSignaturesBytes, kSignaturesBytesSize);
}  // namespace ${NAMESPACE}
")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(VKR_RECOGNITION_PACK_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
get_filename_component(VKR_RECOGNITION_PACK_DIR ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)

function(vkr_embed_recognition_pack)
  cmake_parse_arguments(ARG "" "TARGET;NAMESPACE" "" ${ARGN})
  set(work_dir ${CMAKE_CURRENT_BINARY_DIR}/recognition_pack)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_recognition_pack.cpp)
  file(MAKE_DIRECTORY ${work_dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${VKR_RECOGNITION_PACK_DIR} -DWORK_DIR=${work_dir}
            -DOUTPUT=${output} -DNAMESPACE=${ARG_NAMESPACE} -P ${VKR_RECOGNITION_PACK_SCRIPT}
    DEPENDS ${VKR_RECOGNITION_PACK_DIR}/manifest.json.in ${VKR_RECOGNITION_PACK_DIR}/sources.json
            ${VKR_RECOGNITION_PACK_DIR}/signatures.json ${VKR_RECOGNITION_PACK_SCRIPT}
    COMMENT "Embedding the recognition pack"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${output})
endfunction()
