# Shared compile settings for every target of the project.

add_library(zarn_options INTERFACE)
target_compile_features(zarn_options INTERFACE cxx_std_20)
target_compile_options(zarn_options INTERFACE
  -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor)
if(ZARN_WERROR)
  target_compile_options(zarn_options INTERFACE -Werror)
endif()
target_compile_definitions(zarn_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_RESTRICTED_CAST_FROM_ASCII
  QT_NO_KEYWORDS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(ZARN_SANITIZE)
  target_compile_options(zarn_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(zarn_options INTERFACE -fsanitize=address,undefined)
endif()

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
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;QT_LOGGING_RULES=*.debug=false")
endfunction()
