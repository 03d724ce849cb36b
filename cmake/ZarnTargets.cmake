# Shared compile settings for every target of the project.

add_library(zarn_options INTERFACE)
target_compile_features(zarn_options INTERFACE cxx_std_20)
if(MSVC)
  # The sources are UTF-8 (the interface's texts); without /utf-8 MSVC reads them in the ANSI code page.
  target_compile_options(zarn_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  if(ZARN_WERROR)
    target_compile_options(zarn_options INTERFACE /WX)
  endif()
else()
  target_compile_options(zarn_options INTERFACE
    -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor)
  if(ZARN_WERROR)
    target_compile_options(zarn_options INTERFACE -Werror)
  endif()
endif()
target_compile_definitions(zarn_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_RESTRICTED_CAST_FROM_ASCII
  QT_NO_KEYWORDS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(ZARN_SANITIZE)
  # A UBSan finding stops the program, so it fails the test that reached it instead of scrolling by.
  target_compile_options(zarn_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(zarn_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang 14's check of calls through function pointers breaks on coroutines ("Cannot represent
    # a difference across sections" for every QCoro task); the other checks stay.
    target_compile_options(zarn_options INTERFACE -fno-sanitize=function)
  endif()
endif()
if(ZARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARN_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
  endif()
  if(NOT ZARN_SANITIZE)
    # The sanitizer runtime also provides the coverage hooks the instrumented libraries call from tests.
    message(FATAL_ERROR "ZARN_FUZZ needs ZARN_SANITIZE=ON")
  endif()
endif()

# The environment every test of a sanitizer build runs with. Leaks are reported (and fail the test)
# except for the system libraries listed in tests/lsan.supp.
set(ZARN_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

# zarn_add_test(NAME tst_x SOURCES a.cpp LIBS zarn_core LABEL unit [GUI])
# One Qt Test executable per area, registered with ctest under its label.
function(zarn_add_test)
  cmake_parse_arguments(T "GUI" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zarn_test_support Qt6::Test zarn_options)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(T_ENV "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8" "QT_LOGGING_RULES=*.debug=false")
  if(ZARN_SANITIZE)
    list(APPEND T_ENV ${ZARN_SANITIZER_ENV})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${T_ENV}")
endfunction()
