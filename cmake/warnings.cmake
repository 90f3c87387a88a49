# Warnings for the program's own targets. quenbar_warnings is linked privately by every target we build.
add_library(quenbar_warnings INTERFACE)
target_compile_options(quenbar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(QUENBAR_WERROR)
  target_compile_options(quenbar_warnings INTERFACE -Werror)
endif()
