# vimrano_module(name SOURCES ... DEPENDS ...)
# One static library per module folder; the folder's parent (src/) is the include root,
# so a header is included as "module/header.h".
function(vimrano_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT M_SOURCES)
    # A module folder whose first sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPENDS})
endfunction()

# vimrano_test(name SOURCES ... DEPENDS ... [LABELS ...] [X11] [QTMAIN])
# QTMAIN: the test's main() creates a QApplication first (tests/support/qtmain.cpp).
# One GoogleTest executable per module, registered with CTest. Widget and raster tests run
# on Qt's offscreen platform; tests marked X11 carry the label x11 and need a real X server.
function(vimrano_test name)
  cmake_parse_arguments(T "X11;QTMAIN" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(T_QTMAIN)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/qtmain.cpp
                           ${PROJECT_SOURCE_DIR}/tests/support/screensenv.cpp)
    target_link_libraries(${name} PRIVATE ${T_DEPENDS} GTest::gtest Qt6::Widgets)
  else()
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/screensenv.cpp)
    target_link_libraries(${name} PRIVATE ${T_DEPENDS} GTest::gtest GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE VIMRANO_DEFAULT_SCREENS="${PROJECT_BINARY_DIR}/screens")
  # The modules the test links, for the shared reset of their state (tests/support/freshstate.h).
  foreach(dep IN LISTS T_DEPENDS)
    if(dep MATCHES "^(expressions|services|controls|board|instruments|boardfiles|mainwindow)$")
      target_compile_definitions(${name} PRIVATE VIMRANO_LINKS_${dep}=1)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(labels ${T_LABELS})
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_X11)
    list(APPEND labels x11)
    set(env "QT_QPA_PLATFORM=xcb")
  endif()
  set(properties ENVIRONMENT "${env}" TIMEOUT 300)
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()
