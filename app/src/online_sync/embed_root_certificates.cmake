# Writes OUTPUT, a C++ source that defines vkr::online_sync::compiled_root_certificates()
# over the bytes of INPUT (a PEM bundle).
file(READ "${INPUT}" pem HEX)
string(LENGTH "${pem}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${INPUT}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${pem}")
string(REGEX REPLACE "(([^,]*,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\n"
     "namespace vkr::online_sync {\nnamespace {\nconstexpr char kRoots[] = {\n${bytes}\n};\n}  // namespace\n\n"
     "std::string_view compiled_root_certificates() { return {kRoots, sizeof kRoots}; }\n\n"
     "}  // namespace vkr::online_sync\n")
