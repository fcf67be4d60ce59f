# keltor_library(<target> <folder> DEPS <libs...>)
# One static library per source folder; every .cpp of the folder (not of sub-folders) belongs to it.
function(keltor_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# keltor_tests(<name> <folder> DEPS <libs...> [GUI] [STANDALONE])
# One GoogleTest executable per test folder; each test case runs as its own CTest test.
# STANDALONE: the tested library stands apart from the program's (no dialog seams to reset).
function(keltor_tests name folder)
  cmake_parse_arguments(ARG "GUI;STANDALONE;LINE" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  if(ARG_GUI)
    target_compile_definitions(${name} PRIVATE KELTOR_GUI_TESTS)
  endif()
  if(ARG_STANDALONE)
    target_compile_definitions(${name} PRIVATE KELTOR_STANDALONE_TESTS)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
  target_compile_definitions(${name} PRIVATE KELTOR_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # LINE: the cases talk to a simulated device over a pseudo-terminal, a socket or a pipe with
  # the device's own reply times; they carry the label "line", which test.sh runs on its own.
  # The label goes first: the discovered tests' property list is flattened, so whatever follows the
  # environment's list would be read as part of it.
  set(_properties "")
  if(ARG_LINE)
    list(APPEND _properties LABELS line)
  endif()
  list(APPEND _properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_properties}
    DISCOVERY_TIMEOUT 60)
endfunction()
