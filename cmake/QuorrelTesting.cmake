# Every test program compiles Qt's test, core and widget headers before a line of its
# own; they are compiled once here and every test reuses them. Two forms, because the
# test headers read QT_WIDGETS_LIB (QTEST_MAIN makes a QApplication only with widgets):
# a program that links no widgets gets the form compiled without them. The holders are
# executables so that they are compiled position-independent the way the tests are.
set(QUORREL_TEST_PCH_HEADERS
  <QtTest> <QSignalSpy> <QTemporaryDir> <QJsonDocument> <QJsonArray> <QJsonObject>
  <QNetworkAccessManager> <QNetworkReply> <QDBusConnection> <QImage> <QPainter> <QPainterPath>
  <QColor> <QFont> <QFontMetricsF> <QClipboard> <QGuiApplication> <QKeyEvent> <QMouseEvent>
  <QCoroTask> <QCoroSignal> <QCoroTimer>
  <optional> <functional> <memory> <vector> <algorithm> <cmath> <utility>)
set(QUORREL_TEST_PCH_WIDGET_HEADERS
  <QApplication> <QWidget> <QLabel> <QLineEdit> <QPushButton> <QAbstractButton> <QToolButton>
  <QScrollArea> <QScrollBar> <QVBoxLayout> <QHBoxLayout> <QPlainTextEdit> <QTextEdit> <QMessageBox>
  <QDialog> <QMenu> <QFileDialog>)
set(QUORREL_TEST_PCH_UNDEFINE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# quorrel_test_pch(<target>): the target compiles with the test headers above (the form
# that matches whether it links widgets). Tests made by quorrel_add_test get this already.
function(quorrel_test_pch target)
  _quorrel_links_widgets(${target} widgets)
  if(widgets)
    set(holder quorrel_test_pch_widgets)
  else()
    set(holder quorrel_test_pch_core)
  endif()
  if(NOT TARGET ${holder})
    set(main ${PROJECT_SOURCE_DIR}/tests/support/PchHolder.cpp)
    add_executable(${holder} ${main})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${holder} PRIVATE Qt6::Test quorrel_core)
    set(headers ${QUORREL_TEST_PCH_HEADERS})
    if(widgets)
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
      list(APPEND headers ${QUORREL_TEST_PCH_WIDGET_HEADERS})
    endif()
    target_compile_options(${holder} PRIVATE ${QUORREL_TEST_PCH_UNDEFINE})
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # Qt's test module names each program's own folders in two macros that its headers read,
  # which would make the shared headers unusable for every program but the holder's neighbours.
  # Without them QFINDTESTDATA still looks beside the executable and beside the calling source.
  target_compile_options(${target} PRIVATE ${QUORREL_TEST_PCH_UNDEFINE})
endfunction()

# Whether <target> compiles with Qt's widgets (QT_WIDGETS_LIB), through its own links or theirs.
function(_quorrel_links_widgets target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(imported ${current} IMPORTED)
      if(NOT imported)
        get_target_property(own ${current} LINK_LIBRARIES)
        if(own)
          list(APPEND links ${own})
        endif()
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:x> still brings x's compile definitions; other expressions are left alone.
      if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      if(link MATCHES "^Qt6::Widgets$|^Qt::Widgets$")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      if(NOT link MATCHES "^\\$<" AND TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# quorrel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [WINDOW])
# One executable per area, registered with CTest. Tests run offscreen unless they
# need a real window (WINDOW), which the test script provides through Xvfb.
function(quorrel_add_test)
  cmake_parse_arguments(T "WINDOW" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test quorrel_testsupport ${T_LIBS})
  quorrel_test_pch(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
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
