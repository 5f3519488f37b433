# Warnings are on and fatal for the project's own targets only; third-party
# headers come in as system includes and stay quiet.
function(vo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual
    -Wimplicit-fallthrough -Werror
    # GCC 12 reports false positives inside libstdc++ (std::variant holding
    # a unique_ptr) at -O2.
    -Wno-free-nonheap-object)
endfunction()

# A test executable registered with CTest under one label
# (unit, integration or e2e), so one group can be run alone.
function(vo_test name label)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  vo_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# One library of the core: every .cpp of the listed folders (relative to
# the calling folder), our headers under src/, the given link dependencies,
# and the folder's deps.cmake for its third-party libraries.
function(vo_core_library name)
  cmake_parse_arguments(L "" "" "FOLDERS;LINKS" ${ARGN})
  if(NOT L_FOLDERS)
    set(L_FOLDERS .)
  endif()
  set(globs)
  foreach(folder ${L_FOLDERS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/deps.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/deps.cmake)
  endif()
  vo_warnings(${name})
endfunction()
