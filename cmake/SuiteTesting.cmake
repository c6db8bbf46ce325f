# suite_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [DEPENDS <targets...>] [TIMEOUT <seconds>])
# Builds one GoogleTest program and registers each of its tests with CTest.
# DEPENDS names what the tests run or read (programs, stand-ins, data files),
# so that it is built first.
if(SUITE_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(suite_add_test name)
  if(NOT SUITE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_test_support suite_options
                        GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SUITE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# suite_add_tests_in(<dir> <prefix> TESTS <files...> LIBS <targets...>
#                    [DEPENDS <targets...>] [LABELS <labels...>] [TIMEOUT <seconds>])
# One test program per listed "<dir>/<file>", so a broken test file only breaks
# itself. A *_test.cpp in <dir> that is not listed stops the configuration, so
# no test is left out without anyone noticing.
function(suite_add_tests_in dir prefix)
  cmake_parse_arguments(T "" "TIMEOUT" "TESTS;LIBS;LABELS;DEPENDS" ${ARGN})
  if(NOT T_TESTS)
    message(FATAL_ERROR "suite_add_tests_in(${dir}): no TESTS listed")
  endif()
  file(GLOB present RELATIVE ${dir} ${dir}/*_test.cpp)
  foreach(file ${present})
    if(NOT file IN_LIST T_TESTS)
      message(FATAL_ERROR "${dir}/${file} is not listed in the TESTS of its CMakeLists.txt")
    endif()
  endforeach()
  foreach(file ${T_TESTS})
    set(src ${dir}/${file})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${src} is listed as a test but does not exist")
    endif()
    get_filename_component(stem ${src} NAME_WE)
    set(extra)
    if(T_TIMEOUT)
      list(APPEND extra TIMEOUT ${T_TIMEOUT})
    endif()
    if(T_DEPENDS)
      list(APPEND extra DEPENDS ${T_DEPENDS})
    endif()
    suite_add_test(${prefix}${stem} SOURCES ${src} LIBS ${T_LIBS} LABELS ${T_LABELS} ${extra})
  endforeach()
endfunction()
