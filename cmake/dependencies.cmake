# A missing library stops the configure step with one line naming the
# Debian package it comes from, read from tools/dependencies.txt (the list
# tools/install-deps installs from), instead of find_package's page of
# search paths. The directories' own find_package calls then find it.
# Libraries without a CMake package of their own have a Find module here.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

file(STRINGS ${PROJECT_SOURCE_DIR}/tools/dependencies.txt subscount_dependency_rows
     REGEX "^[^#]*[ \t]find=")
foreach(row IN LISTS subscount_dependency_rows)
  if(row MATCHES "^[ \t]*([^ \t]+)[ \t]+deb[ \t]+([^ \t]+)[^#]*[ \t]find=([^ \t#]+)")
    set(subscount_package_of_${CMAKE_MATCH_3} ${CMAKE_MATCH_2})
    set(subscount_group_of_${CMAKE_MATCH_3} ${CMAKE_MATCH_1})
  endif()
endforeach()

# subscount_require(NAME [VERSION] [CONFIG] [COMPONENTS ...]): find_package,
# quietly; the first that fails leaves its line in subscount_missing, which
# CMakeLists.txt reports.
function(subscount_require name)
  if(subscount_missing)
    return()
  endif()
  find_package(${name} ${ARGN} QUIET)
  if(${name}_FOUND)
    return()
  endif()
  set(package "${subscount_package_of_${name}}")
  # The groups to name: the build's own, and the missing one's.
  set(groups "build")
  if(NOT subscount_group_of_${name} STREQUAL "build")
    string(APPEND groups " ${subscount_group_of_${name}}")
  endif()
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    string(APPEND package ":arm64")
    set(groups "arm64")
  endif()
  if(NOT package)
    set(package "(none listed in tools/dependencies.txt)")
  endif()
  set(subscount_missing
      "subscount: ${name} not found: install the Debian package ${package}, or run tools/install-deps ${groups} to install all that this build needs"
      PARENT_SCOPE)
endfunction()

subscount_require(hwy CONFIG)
subscount_require(nlohmann_json 3.10)
subscount_require(ZLIB)
# gzip reads through ISA-L where it is (SUBSCOUNT_ISAL AUTO, the default),
# or must (ON), and otherwise through zlib, which the build needs anyway.
# Debian 12's arm64 package of ISA-L cannot be installed beside the build
# machine's own (it is not multi-arch), so the ARM64 build usually has none.
if(SUBSCOUNT_ISAL STREQUAL "ON")
  subscount_require(isal)
  set(SUBSCOUNT_GZIP_ISAL ON)
elseif(SUBSCOUNT_ISAL STREQUAL "AUTO")
  find_package(isal QUIET)
  set(SUBSCOUNT_GZIP_ISAL ${isal_FOUND})
elseif(SUBSCOUNT_ISAL STREQUAL "OFF")
  set(SUBSCOUNT_GZIP_ISAL OFF)
else()
  message(FATAL_ERROR "SUBSCOUNT_ISAL is AUTO, ON or OFF, not '${SUBSCOUNT_ISAL}'")
endif()
if(NOT subscount_missing)
  if(SUBSCOUNT_GZIP_ISAL)
    message(STATUS "gzip: ISA-L")
  else()
    if(SUBSCOUNT_ISAL STREQUAL "OFF")
      message(STATUS "gzip: zlib (SUBSCOUNT_ISAL=OFF)")
    else()
      message(STATUS "gzip: zlib (ISA-L not found)")
    endif()
  endif()
endif()
subscount_require(zstd)
subscount_require(LibLZMA)
subscount_require(BZip2)
subscount_require(lz4)
if(SUBSCOUNT_BUILD_TESTS)
  subscount_require(GTest)
  subscount_require(ICU COMPONENTS uc i18n data)
  subscount_require(Python3 COMPONENTS Interpreter)
endif()
if(SUBSCOUNT_BUILD_TOOLS)
  subscount_require(ICU COMPONENTS uc data)
endif()
if(SUBSCOUNT_BUILD_BENCHMARKS)
  subscount_require(benchmark)
endif()
