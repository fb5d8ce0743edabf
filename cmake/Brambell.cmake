# One helper makes every library of the project, so that each gets the same
# warnings, sanitizer flags and an alias Brambell::<name>.
#
#   brambell_library(web SOURCES a.cpp b.cpp DEPS brambell_runtime PkgConfig::CURL)
#
# The target is called brambell_<name>; headers are included by folder:
# #include "web/web_request.h".

set(BRAMBELL_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

if(BRAMBELL_SANITIZE)
  set(BRAMBELL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${BRAMBELL_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer. Run the tests with
# TSAN_OPTIONS=suppressions=tests/support/tsan.supp (third-party frames only).
if(BRAMBELL_SANITIZE_THREAD)
  if(BRAMBELL_SANITIZE)
    message(FATAL_ERROR "BRAMBELL_SANITIZE_THREAD and BRAMBELL_SANITIZE are mutually exclusive")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(brambell_apply_common target)
  target_compile_options(${target} PRIVATE ${BRAMBELL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(brambell_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(brambell_${name} STATIC ${ARG_SOURCES})
  add_library(Brambell::${name} ALIAS brambell_${name})
  brambell_apply_common(brambell_${name})
  target_link_libraries(brambell_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(brambell_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  brambell_apply_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# brambell_test(web_encoding SOURCES encoding_test.cpp DEPS Brambell::web [QT] [LABELS e2e])
# QT: the shared main creates a QApplication (offscreen) instead of nothing.
function(brambell_test name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(target test_${name})
  if(ARG_QT)
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
    target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::Test)
  else()
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  endif()
  brambell_apply_common(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The test mains export these to the environment (unless already set), so that
  # tests and the programs they start find the sources and the built binaries.
  # (A semicolon-separated ENVIRONMENT does not survive gtest_discover_tests.)
  target_compile_definitions(${target} PRIVATE
    BRAMBELL_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}" BRAMBELL_BIN_DIR_DEFAULT="${CMAKE_BINARY_DIR}/bin")
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# Adds every child folder of the current source folder that has a CMakeLists.txt,
# so that tests/, bench/ and tools/ pick up a new area without an edit here.
function(brambell_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
