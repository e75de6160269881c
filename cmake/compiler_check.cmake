# Before project(): a machine without a C++ compiler or make gets one line
# naming the package instead of CMake's own page about CMAKE_CXX_COMPILER;
# the line is left in subscount_missing, which CMakeLists.txt reports.
set(subscount_missing "")
set(subscount_missing_hint
    "or run tools/install-deps build to install all that the build needs")
if(NOT CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
  find_program(subscount_cxx NAMES c++ g++ clang++)
  if(NOT subscount_cxx)
    set(subscount_missing "subscount: no C++ compiler found: install the Debian package g++, ${subscount_missing_hint}")
  endif()
endif()
if(NOT subscount_missing AND CMAKE_GENERATOR STREQUAL "Unix Makefiles"
   AND NOT CMAKE_MAKE_PROGRAM)
  find_program(subscount_make NAMES gmake make)
  if(NOT subscount_make)
    set(subscount_missing "subscount: make not found: install the Debian package make, ${subscount_missing_hint}")
  endif()
endif()
