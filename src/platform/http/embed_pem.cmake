# Writes a C++ source that holds the PEM file PEM_FILE (and EXTRA_PEM_FILE after it, when given) as
# the pieces of a raw string, each piece well below the length of a string literal that compilers
# must support (65535 characters).
# Run as: cmake -DPEM_FILE=... [-DEXTRA_PEM_FILE=...] -DOUTPUT=... -P embed_pem.cmake
file(READ "${PEM_FILE}" pem)
if(EXTRA_PEM_FILE)
  file(READ "${EXTRA_PEM_FILE}" extra_pem)
  if(NOT extra_pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "The extra root certificate ${EXTRA_PEM_FILE} holds no certificate")
  endif()
  string(APPEND pem "\n${extra_pem}")
endif()
string(LENGTH "${pem}" total)
if(total EQUAL 0)
  message(FATAL_ERROR "The root certificate bundle ${PEM_FILE} is empty")
endif()
if(pem MATCHES "\\)pem\"")
  message(FATAL_ERROR "The root certificate bundle ${PEM_FILE} cannot be embedded as it is")
endif()

set(piece_length 16000)
set(body "")
set(offset 0)
while(offset LESS total)
  string(SUBSTRING "${pem}" ${offset} ${piece_length} piece)
  string(APPEND body "    R\"pem(${piece})pem\",\n")
  math(EXPR offset "${offset} + ${piece_length}")
endwhile()

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${PEM_FILE} by embed_pem.cmake; do not edit.
#include <string>
#include <string_view>

#include \"platform/http/built_in_roots.hpp\"

namespace quenbar::http::detail {

std::string built_in_root_certificates() {
  static constexpr std::string_view pieces[] = {
${body}  };
  std::string pem;
  for (std::string_view piece : pieces) pem.append(piece);
  return pem;
}

}  // namespace quenbar::http::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
