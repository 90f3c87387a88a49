# Warnings for the program's own targets. quenbar_warnings is linked privately by every target we build.
add_library(quenbar_warnings INTERFACE)
target_compile_options(quenbar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(QUENBAR_WERROR)
  target_compile_options(quenbar_warnings INTERFACE -Werror)
endif()
# g++ 12 reports false -Wrestrict warnings inside libstdc++'s std::string at -O2 and above (GCC
# bug 105329, fixed in 13); they say nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quenbar_warnings INTERFACE -Wno-restrict)
endif()
