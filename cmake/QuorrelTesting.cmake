# quorrel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [WINDOW])
# One executable per area, registered with CTest. Tests run offscreen unless they
# need a real window (WINDOW), which the test script provides through Xvfb.
function(quorrel_add_test)
  cmake_parse_arguments(T "WINDOW" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test quorrel_testsupport ${T_LIBS})
  if(TARGET quorrel_test_pch_ui)
    if("quorrel_ui" IN_LIST T_LIBS OR "quorrel_browser" IN_LIST T_LIBS)
      target_precompile_headers(${T_NAME} REUSE_FROM quorrel_test_pch_ui)
    else()
      target_precompile_headers(${T_NAME} REUSE_FROM quorrel_test_pch_core)
    endif()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Each test gets its own caches, data and settings: tests run in parallel, and
  # one test's cache pruning must not delete another's files. HOME too: in test
  # mode Qt puts every writable location under ~/.qttest and ignores XDG.
  set(home "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-xdg")
  set(env "QUORREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "HOME=${home}/home"
          "XDG_CACHE_HOME=${home}/cache" "XDG_DATA_HOME=${home}/data" "XDG_CONFIG_HOME=${home}/config")
  if(NOT T_WINDOW)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
