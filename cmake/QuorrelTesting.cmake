# A test program's meta-objects are declared in its own files, which include their moc output
# ("tst_x.moc"). AUTOMOC would find them too, but it reads every header those files include (about
# two thousand Qt headers, two seconds a program) and compiles an empty collection file with the
# precompiled headers (four seconds): half a minute of a cold build's wall per ten programs. moc reads
# the file alone here; a program with a header that declares a meta-object keeps AUTOMOC.
function(quorrel_moc_test_sources target)
  set(mocs "")
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(ext ${source} LAST_EXT)
    file(READ ${path} text)
    if(NOT ext STREQUAL ".cpp")
      if(text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        return()
      endif()
      continue()
    endif()
    get_filename_component(base ${source} NAME_WE)
    if(text MATCHES "#include \"${base}\\.moc\"")
      list(APPEND mocs ${path})
    endif()
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  foreach(path ${mocs})
    get_filename_component(base ${path} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${base}.moc
                       COMMAND Qt6::moc ${path} -o ${dir}/${base}.moc
                       DEPENDS ${path} Qt6::moc VERBATIM)
    set_source_files_properties(${dir}/${base}.moc PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${dir}/${base}.moc)
  endforeach()
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# quorrel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [WINDOW])
# One executable per area, registered with CTest. Tests run offscreen unless they
# need a real window (WINDOW), which the test script provides through Xvfb.
function(quorrel_add_test)
  cmake_parse_arguments(T "WINDOW" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test quorrel_testsupport ${T_LIBS})
  quorrel_moc_test_sources(${T_NAME} ${T_SOURCES})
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
